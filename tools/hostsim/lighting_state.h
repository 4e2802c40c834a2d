// Every client's own colors and standing, and what is lit from them.
//
// Rule for one LED, among the clients that have set it: the client holding
// control wins; otherwise the highest layer priority; among equal priorities
// the most recent write. LEDs no client has set are lit black. A client's
// colors stay in its layer until its session ends.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "hostsim/color_list.h"

namespace sdk::hostsim {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

class LightingState {
  public:
    // Client numbers are the host's session numbers, 1 and up.
    void setColors(int client, const std::vector<LedColor>& colors);
    void setPriority(int client, int priority);
    int priority(int client) const;

    // Control is exclusive: false when another client holds it.
    bool acquireControl(int client);
    // False when the client does not hold control.
    bool releaseControl(int client);
    // 0 when nobody holds control.
    int controlHolder() const { return controlHolder_; }

    // Drops the client's colors, priority and control.
    void removeClient(int client);
    void clear();

    Rgb lit(int ledId) const;
    // The client whose color is lit on the LED; 0 when none.
    int owner(int ledId) const;

  private:
    struct Entry {
        Rgb color;
        uint64_t sequence = 0;
    };
    // ledId -> client -> color.
    std::map<int, std::map<int, Entry>> layers_;
    std::map<int, int> priorities_;
    int controlHolder_ = 0;
    uint64_t nextSequence_ = 1;
};

}  // namespace sdk::hostsim
