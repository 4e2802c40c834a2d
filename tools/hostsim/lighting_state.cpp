/*
 * Stores each client's color per LED and picks the lit one only when asked, so a change of
 * priority or control, or a client leaving, takes effect without touching stored colors. One
 * counter numbers the writes of all clients, which makes "most recent" comparable between them.
 */
#include "hostsim/lighting_state.h"

namespace sdk::hostsim {

void LightingState::setColors(int client, const std::vector<LedColor>& colors) {
    for (const LedColor& c : colors) {
        layers_[c.ledId][client] = Entry{Rgb{c.r, c.g, c.b}, nextSequence_++};
    }
}

void LightingState::setPriority(int client, int priority) {
    priorities_[client] = priority;
}

int LightingState::priority(int client) const {
    auto it = priorities_.find(client);
    return it == priorities_.end() ? 0 : it->second;
}

bool LightingState::acquireControl(int client) {
    // The holder may acquire again, but nothing is counted: one release gives control up.
    if (controlHolder_ != 0 && controlHolder_ != client)
        return false;
    controlHolder_ = client;
    return true;
}

bool LightingState::releaseControl(int client) {
    if (controlHolder_ != client)
        return false;
    controlHolder_ = 0;
    return true;
}

void LightingState::removeClient(int client) {
    for (auto it = layers_.begin(); it != layers_.end();) {
        it->second.erase(client);
        // LEDs left without any layer are dropped; erase returns the next valid iterator.
        it = it->second.empty() ? layers_.erase(it) : std::next(it);
    }
    priorities_.erase(client);
    if (controlHolder_ == client)
        controlHolder_ = 0;
}

void LightingState::clear() {
    layers_.clear();
    priorities_.clear();
    controlHolder_ = 0;
}

int LightingState::owner(int ledId) const {
    auto led = layers_.find(ledId);
    if (led == layers_.end())
        return 0;
    int best = 0;
    const Entry* bestEntry = nullptr;
    for (const auto& [client, entry] : led->second) {
        // A holder that has not set this LED does not appear in the loop, so priority decides
        // there.
        if (client == controlHolder_)
            return client;
        // The null test comes first so that a client with a negative priority can still win
        // against the initial 0.
        if (bestEntry == nullptr || priority(client) > priority(best) ||
            (priority(client) == priority(best) && entry.sequence > bestEntry->sequence)) {
            best = client;
            bestEntry = &entry;
        }
    }
    return best;
}

Rgb LightingState::lit(int ledId) const {
    const int client = owner(ledId);
    if (client == 0)
        return Rgb{};
    return layers_.at(ledId).at(client).color;
}

}  // namespace sdk::hostsim
