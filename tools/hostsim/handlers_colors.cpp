// Color writes, reads and the per-device flush.
#include "hostsim/color_list.h"
#include "hostsim/handler_support.h"

namespace sdk::hostsim::detail {
namespace {

// Components are refused, not clamped: 255 passes, 256 and -1 do not.
bool inRange(const LedColor& c) {
    return c.r >= 0 && c.r <= 255 && c.g >= 0 && c.g <= 255 && c.b >= 0 && c.b <= 255;
}

// Reads the list under `name`; with `device` set, every LED must be on it,
// else on some listed device. Writes also need components within 0..255.
std::optional<std::vector<LedColor>> knownColors(const sdk::Json& object, const char* name,
                                                 const HostState& state, const Device* device,
                                                 bool forWrite) {
    const std::optional<std::string> text = stringMember(object, name);
    if (!text)
        return std::nullopt;
    std::optional<std::vector<LedColor>> colors = parseColorList(*text);
    if (!colors)
        return std::nullopt;
    // The whole list is checked before it is returned, so callers get every entry or nothing.
    // Reads skip the range check because colorsReply overwrites the components anyway.
    for (const LedColor& c : *colors) {
        const bool known = device != nullptr ? device->findLed(c.ledId) != nullptr
                                             : state.deviceOfLed(c.ledId) != nullptr;
        if (!known || (forWrite && !inRange(c)))
            return std::nullopt;
    }
    return colors;
}

// Reads use this too, so a refused read does carry "result": false, unlike a successful one.
sdk::Json refusedWrite() {
    return resultReply(sdk::Json(false), kErrInvalidArgument);
}

// Read replies carry no "result": the colors are the answer.
sdk::Json colorsReply(std::vector<LedColor> colors, const HostState& state) {
    // The components the client sent are only placeholders. Each entry keeps its LED id and its
    // place in the list, and its color is replaced by what is lit now.
    for (LedColor& c : colors) {
        const Rgb lit = state.lighting().lit(c.ledId);
        c.r = lit.r;
        c.g = lit.g;
        c.b = lit.b;
    }
    sdk::Json reply = errorReply(0);
    reply["ledsColors"] = sdk::Json(formatColorList(colors));
    return reply;
}

}  // namespace

sdk::Json handleSetLedsColors(const ParsedRequest& request, HostState& state,
                              SessionInfo& session) {
    // With no device given, one request may mix LEDs of several listed devices.
    const auto colors = knownColors(request.params, "ledsColors", state, nullptr, true);
    if (!colors)
        return refusedWrite();
    // Stored per client, so that Host::requestsEnded can take this client out of the lighting
    // again when its requests end.
    state.lighting().setColors(session.client, *colors);
    return resultReply(sdk::Json(true));
}

sdk::Json handleGetLedsColors(const ParsedRequest& request, HostState& state, SessionInfo&) {
    auto colors = knownColors(request.params, "ledsColors", state, nullptr, false);
    if (!colors)
        return refusedWrite();
    return colorsReply(std::move(*colors), state);
}

sdk::Json handleGetLedsColorsByDeviceIndex(const ParsedRequest& request, HostState& state,
                                           SessionInfo&) {
    const std::optional<int> index = intMember(request.params, "deviceIndex");
    // The test on index keeps an empty optional from being dereferenced; a missing index and one
    // that names no listed device are refused alike.
    const Device* device = index ? state.listedDevice(*index) : nullptr;
    if (device == nullptr)
        return refusedWrite();
    auto colors = knownColors(request.params, "ledsColors", state, device, false);
    if (!colors)
        return refusedWrite();
    return colorsReply(std::move(*colors), state);
}

// All or nothing: one bad entry refuses the whole flush. Null (also what an
// empty array reads as) is an empty flush.
sdk::Json handleFlushBuffer(const ParsedRequest& request, HostState& state, SessionInfo& session) {
    // Tested apart from the null check below: a missing member is refused, while a null one counts
    // as an empty flush.
    if (!request.params.hasMember("ledsColorsByDeviceIndex"))
        return refusedWrite();
    const sdk::Json entries = request.params.get("ledsColorsByDeviceIndex");
    if (entries.isNull())
        return resultReply(sdk::Json(true));
    if (!isArray(entries))
        return refusedWrite();
    // Colors are gathered here and the lighting is left alone until every entry has passed. With a
    // good entry 0 and a bad entry 1, the colors of entry 0 are dropped along with this vector.
    std::vector<LedColor> all;
    for (int i = 0; i < entries.size(); ++i) {
        const sdk::Json entry = entries.get(i);
        const std::optional<int> index = intMember(entry, "deviceIndex");
        const Device* device = index ? state.listedDevice(*index) : nullptr;
        if (device == nullptr)
            return refusedWrite();
        // Passing the entry's device makes an LED of another device a reason to refuse, even if
        // that device is listed as well.
        const auto colors = knownColors(entry, "ledColors", state, device, true);
        if (!colors)
            return refusedWrite();
        all.insert(all.end(), colors->begin(), colors->end());
    }
    // One call for the whole flush, made while Host::answer holds its lock, so no other request
    // sees half of it.
    state.lighting().setColors(session.client, all);
    return resultReply(sdk::Json(true));
}

}  // namespace sdk::hostsim::detail
