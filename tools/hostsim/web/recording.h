// Recordings of what a host lit and sent, as JSON lines: a "start" line with
// the profile, then one line per change, each with its time in milliseconds
// since the start and its frame (the changes seen together):
//   {"type":"start","version":1,"profile":{...}}
//   {"t":12.5,"frame":3,"type":"lit","device":0,"led":17,"color":"#ff0000","client":2}
//   {"t":40,"frame":4,"type":"plugged","device":1,"plugged":false}
//   {"t":41,"frame":5,"type":"notification","clients":2,"text":"{...}"}
// Frame 0 is every LED as lit when the recording began.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hostsim/device_model.h"
#include "hostsim/lit_devices.h"

namespace sdk::hostsim::web {

struct RecordedLed {
    int device = 0;
    int ledId = 0;
    Rgb color;
    int client = 0;
};

struct RecordedNotification {
    std::string text;
    // How many clients it went to.
    int clients = 0;
};

struct RecordedFrame {
    size_t number = 0;
    double timeMs = 0;
    std::vector<RecordedLed> leds;
    // (profile device, plugged)
    std::vector<std::pair<int, bool>> plugs;
    std::vector<RecordedNotification> notifications;
};

struct Recording {
    DeviceModel model;
    std::vector<RecordedFrame> frames;
};

// The lines of one frame, "\n" after each.
std::string recordingStartLine(const DeviceModel& model);
std::string recordingFrameLines(const RecordedFrame& frame);

// False, with the line number and reason in `error`, for a text that is not
// a recording; LEDs and devices the profile lacks are refused too.
bool parseRecording(const std::string& text, Recording& recording, std::string& error);
bool loadRecording(const std::string& path, Recording& recording, std::string& error);

// What is lit once frames [0, count) are applied, from all black and
// every device plugged.
class LitReplay {
  public:
    explicit LitReplay(const Recording& recording);
    void apply(const RecordedFrame& frame);
    const std::vector<LitDevice>& devices() const { return devices_; }

  private:
    std::vector<LitDevice> devices_;
};

}  // namespace sdk::hostsim::web
