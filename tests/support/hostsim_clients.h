// What tests ask the in-process simulator about its clients.
#pragma once

#include <algorithm>

#include "hostsim/host.h"

namespace sdk::test {

// The newest client that still has its request pipes: clients are numbered
// as they come.
inline int newestClient(const hostsim::Host& host) {
    int newest = 0;
    for (const hostsim::ClientStatus& client : host.clients()) {
        if (client.requestsOpen) {
            newest = std::max(newest, client.client);
        }
    }
    return newest;
}

}  // namespace sdk::test
