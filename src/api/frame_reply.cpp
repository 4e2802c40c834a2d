/*
 * Sends a framed request under connectionMutex and takes the answer into frame_, which stays empty
 * without a connection and so yields ErrHostUnreachable.
 */
#include "api/frame_reply.h"

#include <mutex>

#include "api/client_state.h"
#include "api/last_error.h"

namespace sdk {

FrameReply::FrameReply(FrameBuffer& request) {
    ClientState& state = clientState();
    {
        std::lock_guard<std::recursive_mutex> lock(state.connectionMutex);
        if (state.connection) {
            state.connection->callFrameInto(request, frame_);
        }
    }
    setLastError(received() ? ErrSuccess : ErrHostUnreachable);
}

}  // namespace sdk
