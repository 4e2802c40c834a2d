// The one door from the front end to the host: a blocking request/reply
// exchange plus a push channel for the host's notifications.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "transport/frame_buffer.h"

namespace sdk {

// Called once per notification text on the connection's dispatcher thread,
// never on two threads at once. Must not throw, must not delete the
// connection or remove the handler.
using NotificationHandler = std::function<void(const std::string& text)>;

class IRpcConnection {
  public:
    virtual ~IRpcConnection() = default;

    // Sends one request and waits for its reply (5000 ms each way) while
    // holding the call lock. Returns the reply payload, its terminating zero
    // byte included, or "" on any failure. A failure that breaks a pipe
    // breaks the connection for good.
    virtual std::string call(const std::string& request) = 0;

    // The same for a request text written into `request`'s payload, without
    // its zero byte; the connection adds it, seals the length field and
    // sends the frame as it is. The buffer is the connection's to change.
    virtual std::string callFrame(FrameBuffer& request) {
        if (request.empty()) {
            return call(std::string());
        }
        return call(std::string(reinterpret_cast<const char*>(request.payload()), request.size()));
    }

    // callFrame with the reply's payload, its zero byte included, handed
    // over in `reply` (not `request` itself) instead of copied into a
    // string; `reply` is empty after any failure.
    virtual void callFrameInto(FrameBuffer& request, FrameBuffer& reply) {
        const std::string text = callFrame(request);
        reply.clear();
        try {
            reply.append(text.data(), text.size());
        } catch (const std::bad_alloc&) {
            reply.clear();
        }
    }

    // Replaces any handler; a non-empty one starts the notification threads.
    // Install at most once per connection: stopping cancels the channel.
    virtual void setNotificationHandler(NotificationHandler handler) = 0;

    // Stops the notification threads and clears the handler. Never from
    // inside the handler.
    virtual void removeNotificationHandler() = 0;

    // Ends the connection's use without waiting for anything: every wait on
    // its pipes ends at once, later calls fail at once, no further
    // notification is handed to the handler, and the connection reports
    // itself broken. Its threads end on their own; the destructor joins
    // them. Any thread, any time, also from inside the handler; idempotent.
    virtual void shutdown() = 0;

    virtual bool hasNotificationHandler() = 0;

    // True once any of the three pipes has been dropped or reports itself
    // broken; never becomes false again.
    virtual bool isBroken() = 0;

    // The front end's recursive lock, held for every `call`. Set once,
    // before the first call; not owned.
    virtual void setCallLock(std::recursive_mutex* lock) = 0;
};

// Connects to the host for `clientId`: asks the well-known pipes for a client
// pipe name, then opens that client's three pipes. Null when the host does
// not run, gives no usable name or a pipe cannot be opened.
std::unique_ptr<IRpcConnection> createRpcConnection(const std::string& clientId);

// In the child of a fork: closes the child's copies of every pipe the parent
// had open, and nothing else. The parent's connections, threads and pipes are
// left as they were; the child's connection objects must never be used or
// destroyed. Does nothing where there is no fork.
void closePipesInForkChild();

}  // namespace sdk
