// Delivery of the host's notifications to the application's callbacks.
#pragma once

#include <cstdint>
#include <string>

#include "transport/irpc_connection.h"

namespace sdk {

// The connection whose notification the calling thread is delivering right
// now, or null.
const IRpcConnection* deliveringConnection();

// Whether the calling thread is inside a delivery and so holds eventsMutex.
bool deliveringOnThisThread();

// The child of a fork: the forking thread holds no delivery there.
void resetDeliveryInForkChild();

// Routes one notification text by its "eventId" to the event callback and
// the key-press callbacks registered on connection `generation`. Each
// callback is called only while that connection is still the current one.
void dispatchNotification(const std::string& text, uint64_t generation);

// The handler installed on a connection: delivers with that connection's
// identity and generation.
NotificationHandler makeNotificationHandler(const IRpcConnection* connection, uint64_t generation);

}  // namespace sdk
