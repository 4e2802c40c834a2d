/*
 * Replays a recording into an SVG picture with animations. One pass over the frames builds a track
 * of values per LED and per device, while frame 0 alone also sets the still picture. svgSnapshot
 * then draws that picture and asks back, through two callbacks, for the animation to put inside
 * each element.
 */
#include "hostsim/web/animated_svg.h"

#include <cstdio>
#include <map>

#include "hostsim/svg_snapshot.h"

namespace sdk::hostsim::web {
namespace {

constexpr double kPauseAtEndMs = 1000;

struct Track {
    std::vector<double> timesMs;
    std::vector<std::string> values;
    void add(double timeMs, const std::string& value) {
        if (!values.empty() && values.back() == value)
            return;
        // Several changes at one time: the last one shows.
        if (!timesMs.empty() && timesMs.back() == timeMs) {
            values.back() = value;
            return;
        }
        timesMs.push_back(timeMs);
        values.push_back(value);
    }
};

std::string fraction(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5f", value);
    return text;
}

std::string animation(const char* attribute, const Track& track, double durationMs) {
    // A single value is no change over time, so no element is written.
    if (track.values.size() < 2)
        return "";
    std::string values, times;
    for (size_t i = 0; i < track.values.size(); ++i) {
        values += (i ? ";" : "") + track.values[i];
        // keyTimes are fractions of the whole run: 500 ms in a run of 2000 ms gives 0.25000.
        times += (i ? ";" : "") + fraction(track.timesMs[i] / durationMs);
    }
    return std::string("<animate attributeName=\"") + attribute +
           "\" calcMode=\"discrete\" dur=\"" + fraction(durationMs / 1000) +
           "s\" repeatCount=\"indefinite\" values=\"" + values + "\" keyTimes=\"" + times + "\"/>";
}

}  // namespace

std::string animatedSvg(const Recording& recording) {
    std::map<int, Track> leds;
    std::map<size_t, Track> devices;
    LitReplay first(recording);
    double endMs = 0;
    for (size_t f = 0; f < recording.frames.size(); ++f) {
        const RecordedFrame& frame = recording.frames[f];
        // Everything starts at 0, whatever frame 0's own time.
        const double at = f == 0 ? 0 : frame.timeMs;
        endMs = std::max(endMs, at);
        if (f == 0)
            first.apply(frame);
        for (const RecordedLed& led : frame.leds)
            leds[led.ledId].add(at, hexColor(led.color));
        // 0.35 is also the opacity svgSnapshot gives an unplugged device; the two have to stay
        // equal.
        for (const auto& [device, plugged] : frame.plugs)
            devices[static_cast<size_t>(device)].add(at, plugged ? "1" : "0.35");
    }
    // Devices all start plugged unless frame 0 says otherwise.
    for (auto& [index, track] : devices) {
        // keyTimes must begin at 0: a device first unplugged at 500 ms gets the values 1 and 0.35
        // at 0 and 500.
        if (track.timesMs.empty() || track.timesMs.front() != 0) {
            track.timesMs.insert(track.timesMs.begin(), 0);
            track.values.insert(track.values.begin(), "1");
        }
    }
    // At least 1000, so the fractions have no zero divisor, and the last change stays below 1.
    const double durationMs = endMs + kPauseAtEndMs;
    SvgExtras extras;
    extras.ledContent = [&](int ledId) {
        auto it = leds.find(ledId);
        return it == leds.end() ? std::string() : animation("fill", it->second, durationMs);
    };
    extras.deviceContent = [&](size_t index) {
        auto it = devices.find(index);
        return it == devices.end() ? std::string() : animation("opacity", it->second, durationMs);
    };
    return svgSnapshot(first.devices(), extras);
}

}  // namespace sdk::hostsim::web
