/*
 * Keeps requests and client ids in two lists that several threads may add to, read and wait on.
 * One mutex guards the lists, the counter and the listeners. An add stores its record under the
 * lock, then wakes the waiters and calls the listener after releasing it; readers get copies.
 */
#include "hostsim/request_log.h"

#include <chrono>

namespace sdk::hostsim {

// Affects later adds; one already past its locked part may still call the listener it copied.
void RequestLog::setRequestListener(std::function<void(const RecordedRequest&)> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    requestListener_ = std::move(listener);
}

void RequestLog::setClientIdListener(std::function<void(const RecordedClientId&)> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    clientIdListener_ = std::move(listener);
}

void RequestLog::add(RecordedRequest request) {
    std::function<void(const RecordedRequest&)> listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied so that it can be called after the lock is released. A listener may then call
        // back into the log, which would deadlock with the mutex held.
        listener = requestListener_;
        // Stores a copy, leaving `request` for the listener; a reference into the vector could
        // dangle once another thread adds.
        requests_.push_back(request);
        ++added_;
    }
    changed_.notify_all();
    if (listener)
        listener(request);
}

void RequestLog::addClientId(RecordedClientId record) {
    std::function<void(const RecordedClientId&)> listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listener = clientIdListener_;
        clientIds_.push_back(record);
    }
    // Both kinds of waiter share changed_, so waking just one might pick a thread waiting for the
    // other list.
    changed_.notify_all();
    if (listener)
        listener(record);
}

// Leaves added_ alone, but the waits go by the current list sizes and so count from zero again.
void RequestLog::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
    clientIds_.clear();
}

std::vector<RecordedRequest> RequestLog::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> RequestLog::requestsOf(const std::string& method) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RecordedRequest> matching;
    for (const RecordedRequest& request : requests_) {
        if (request.method == method)
            matching.push_back(request);
    }
    return matching;
}

std::vector<RecordedRequest> RequestLog::tail(size_t count, std::uint64_t& total) const {
    std::lock_guard<std::mutex> lock(mutex_);
    total = added_;
    // With 10 requests held and a count of 3 the copy starts at index 7; with a count of 20 it
    // starts at 0. Comparing first keeps the unsigned subtraction from wrapping.
    const size_t first = requests_.size() > count ? requests_.size() - count : 0;
    return std::vector<RecordedRequest>(requests_.begin() + static_cast<std::ptrdiff_t>(first),
                                        requests_.end());
}

std::vector<RecordedClientId> RequestLog::clientIds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clientIds_;
}

// The condition is tested before waiting, so requests already recorded count and the call may
// return at once. The lock is released during the wait, which lets add() in.
bool RequestLog::waitForRequests(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return requests_.size() >= count; });
}

bool RequestLog::waitForClientIds(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return clientIds_.size() >= count; });
}

}  // namespace sdk::hostsim
