/*
 * Turns state changes into server-sent events for several readers. One thread, in run(), captures
 * the state, compares it with the last one and queues the difference for each subscriber; readers
 * block in next() until there is something to send. mutex_ guards the queues, the flags and the
 * text of the last state. A reader that falls behind loses its queue and gets the whole state
 * instead.
 */
#include "hostsim/web/event_feed.h"

#include <algorithm>
#include <chrono>

namespace sdk::hostsim::web {
namespace {

// The log changes without a state observer call: looked at this often.
constexpr auto kPollInterval = std::chrono::milliseconds(250);
constexpr auto kMinInterval = std::chrono::milliseconds(1000 / kMaxEventsPerSecond);

std::string sse(const char* name, const std::string& json) {
    // The blank line ends the event; json has to be a single line, since a line break would end
    // the data field.
    return std::string("event: ") + name + "\ndata: " + json + "\n\n";
}

}  // namespace

EventFeed::EventFeed(std::function<RigState()> capture, size_t queueLimit, size_t maxSubscribers)
    : capture_(std::move(capture)), queueLimit_(queueLimit), maxSubscribers_(maxSubscribers) {}

EventFeed::~EventFeed() {
    stop();
}

void EventFeed::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable())
        return;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void EventFeed::stop() {
    {
        // The flag is set under the lock so that a waiter cannot test it and then miss the
        // wake-up; the join below is outside, because run() needs the mutex to return.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (auto& subscriber : subscribers_)
            subscriber->ready_.notify_all();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool EventFeed::stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

void EventFeed::changed() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dirty_ = true;
    }
    wake_.notify_all();
}

std::shared_ptr<EventSubscriber> EventFeed::subscribe() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || subscribers_.size() >= maxSubscribers_)
        return nullptr;
    auto subscriber = std::make_shared<EventSubscriber>();
    subscribers_.push_back(subscriber);
    return subscriber;
}

void EventFeed::unsubscribe(const std::shared_ptr<EventSubscriber>& subscriber) {
    std::lock_guard<std::mutex> lock(mutex_);
    subscribers_.erase(std::remove(subscribers_.begin(), subscribers_.end(), subscriber),
                       subscribers_.end());
}

bool EventFeed::next(EventSubscriber& subscriber, int timeoutMs, std::string& event) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Nothing is ready before the first capture. False means timeout or stop, and leaves the event
    // untouched.
    const bool ready = subscriber.ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return stopping_ || (haveLast_ && (subscriber.resync_ || !subscriber.queue_.empty()));
    });
    if (!ready || stopping_)
        return false;
    // The state text already holds what the queue would have told, so the queue is dropped.
    if (subscriber.resync_) {
        subscriber.resync_ = false;
        subscriber.queue_.clear();
        event = sse("state", stateText_);
        return true;
    }
    event.clear();
    for (const std::string& queued : subscriber.queue_)
        event += queued;
    subscriber.queue_.clear();
    return true;
}

std::string EventFeed::stateText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stateText_;
}

// Called with mutex_ held. With a limit of 2, a third waiting event empties the queue, and later
// ones are skipped until next() has handed out the state.
void EventFeed::publish(const std::string& event) {
    for (auto& subscriber : subscribers_) {
        if (subscriber->resync_)
            continue;
        if (subscriber->queue_.size() >= queueLimit_) {
            // Its reader is behind: what it would read next is stale anyway.
            subscriber->queue_.clear();
            subscriber->resync_ = true;
            ++subscriber->overflows_;
        } else {
            subscriber->queue_.push_back(event);
        }
        subscriber->ready_.notify_all();
    }
}

void EventFeed::run() {
    // One interval back, so the first capture need not wait for the rate limit.
    auto lastSent = std::chrono::steady_clock::now() - kMinInterval;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, kPollInterval, [&] { return stopping_ || dirty_; });
        if (stopping_)
            break;
        // At most one event per interval: changes in between go together.
        const auto due = lastSent + kMinInterval;
        if (std::chrono::steady_clock::now() < due) {
            wake_.wait_until(lock, due, [&] { return stopping_; });
            if (stopping_)
                break;
        }
        // Cleared before the capture, so a change during it sets the flag again and leads to
        // another round.
        dirty_ = false;
        // Unlocked, so that readers and callers of changed() do not wait for the capture.
        lock.unlock();
        RigState now = capture_();
        lock.lock();
        lastSent = std::chrono::steady_clock::now();
        if (!haveLast_) {
            stateText_ = stateJson(now);
            last_ = std::move(now);
            haveLast_ = true;
            for (auto& subscriber : subscribers_)
                subscriber->ready_.notify_all();
            continue;
        }
        bool full = false;
        const std::string changes = changesJson(last_, now, full);
        if (!changes.empty()) {
            // Updated under the same lock as the publishing, so a reader made to resync gets a
            // state that includes this change.
            stateText_ = full ? changes : stateJson(now);
            publish(sse(full ? "state" : "changes", changes));
        }
        last_ = std::move(now);
    }
}

}  // namespace sdk::hostsim::web
