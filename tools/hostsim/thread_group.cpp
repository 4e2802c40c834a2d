/*
 * Holds each thread with a flag that it sets, under the mutex, once its work is over; spawn first
 * joins the flagged ones, so finished threads do not pile up while work keeps arriving.
 */
#include "hostsim/thread_group.h"

namespace sdk::hostsim {

void ThreadGroup::spawn(std::function<void()> work) {
    reapFinished();
    auto done = std::make_shared<bool>(false);
    // The new thread marks itself done under the lock, so not before its
    // entry is complete.
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(Entry{});
    Entry& entry = entries_.back();
    entry.done = done;
    entry.thread = std::thread([work = std::move(work), done, this] {
        work();
        std::lock_guard<std::mutex> lock(mutex_);
        *done = true;
    });
}

void ThreadGroup::reapFinished() {
    std::list<Entry> finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            // Taken before the splice, which moves the node into the other list.
            auto next = std::next(it);
            if (*it->done)
                finished.splice(finished.end(), entries_, it);
            it = next;
        }
    }
    for (Entry& entry : finished)
        entry.thread.join();
}

void ThreadGroup::joinAll() {
    std::list<Entry> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        all.swap(entries_);
    }
    // Outside the lock, because a thread needs the mutex to mark itself done.
    for (Entry& entry : all)
        entry.thread.join();
}

}  // namespace sdk::hostsim
