// The page's event stream: one thread turns the rig's changes into events,
// at most 30 a second, and hands each to every subscriber's bounded queue.
// Nothing here waits for a subscriber: one that reads slowly or not at all
// loses its queue and gets the whole state instead when it next reads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/web/rig_state.h"

namespace sdk::hostsim::web {

constexpr int kMaxEventsPerSecond = 30;

class EventSubscriber;

class EventFeed {
  public:
    // `capture` is called on the feed's thread only.
    explicit EventFeed(std::function<RigState()> capture, size_t queueLimit = 32,
                       size_t maxSubscribers = 8);
    ~EventFeed();
    EventFeed(const EventFeed&) = delete;
    EventFeed& operator=(const EventFeed&) = delete;

    void start();
    // Ends every subscriber's wait.
    void stop();
    // Something changed: a state observer. Returns at once.
    void changed();

    // Null when there are `maxSubscribers` already.
    std::shared_ptr<EventSubscriber> subscribe();
    void unsubscribe(const std::shared_ptr<EventSubscriber>& subscriber);
    // The next event as SSE text ("event: NAME\ndata: JSON\n\n"): the whole
    // state first and after an overflow, else the queued changes. False
    // after `timeoutMs` without one, or once stopped.
    bool next(EventSubscriber& subscriber, int timeoutMs, std::string& event);
    bool stopped() const;

    // The last state captured, as the "state" event's JSON.
    std::string stateText() const;

  private:
    void run();
    void publish(const std::string& event);

    const std::function<RigState()> capture_;
    const size_t queueLimit_;
    const size_t maxSubscribers_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool dirty_ = true;
    bool stopping_ = false;
    RigState last_;
    bool haveLast_ = false;
    std::string stateText_;
    std::vector<std::shared_ptr<EventSubscriber>> subscribers_;
    std::thread thread_;
};

class EventSubscriber {
  public:
    // Events dropped for want of room since it subscribed.
    size_t overflows() const { return overflows_; }

  private:
    friend class EventFeed;
    std::vector<std::string> queue_;
    bool resync_ = true;
    size_t overflows_ = 0;
    std::condition_variable ready_;
};

}  // namespace sdk::hostsim::web
