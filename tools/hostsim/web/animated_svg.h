// --render: a recording as one self-contained SVG that plays itself in any
// browser (SMIL: each LED's fill, each device's fading when unplugged, as
// discrete steps at the recorded times, over and over).
#pragma once

#include <string>

#include "hostsim/web/recording.h"

namespace sdk::hostsim::web {

// The picture is the snapshot's, with the state of frame 0; the animation
// runs for the recording's length plus a second's pause, then repeats.
std::string animatedSvg(const Recording& recording);

}  // namespace sdk::hostsim::web
