#include "api/color_request.h"

#include <charconv>
#include <cstring>
#include <string>

#include "api/envelope.h"
#include "api/led_colors.h"
#include "json/json.h"

namespace sdk {
namespace {

// Stand-ins that the JSON writer leaves as they are; where they land in its
// text is where the real values go.
constexpr const char* kListMark = "@list@";
constexpr const char* kIndexMark = "@index@";

// A request text cut where a value goes: head, value, tail.
struct Cut {
    std::string head;
    std::string tail;
};

// `text` cut around `mark`; with `quoted`, the quotes around the mark go
// with it (the value is then written whole, not inside a string).
Cut cutAround(const std::string& text, const char* mark, bool quoted) {
    const std::size_t length = std::strlen(mark);
    std::size_t at = text.find(mark);
    std::size_t after = at + length;
    if (quoted) {
        at -= 1;
        after += 1;
    }
    return {text.substr(0, at), text.substr(after)};
}

Json listParams(const char* key) {
    Json params;
    params[key] = Json(kListMark);
    return params;
}

// The envelope of a colors request, from the writer itself, so that the two
// cannot drift apart (member order included).
Cut colorsEnvelope(const char* methodName) {
    return cutAround(buildRequest(methodName, listParams("ledsColors")).toString(), kListMark,
                     false);
}

// The texts are made once and never destroyed: a library thread may still
// write a request while the static destructors run.
const Cut& setColorsEnvelope() {
    static const Cut* const envelope = new Cut(colorsEnvelope(method::kSetLedsColors));
    return *envelope;
}

// The flush request around its list (null or an array), and one entry of
// the list cut at its two values, in whichever order the writer puts them.
struct FlushTexts {
    Cut envelope;
    std::string entryHead;  // up to the first value
    std::string entryMiddle;
    std::string entryTail;
    bool indexFirst = false;
};

FlushTexts makeFlushTexts() {
    FlushTexts texts;
    texts.envelope = cutAround(
        buildRequest(method::kSetLedsColorsFlushBuffer, listParams("ledsColorsByDeviceIndex"))
            .toString(),
        kListMark, true);
    Json entry;
    entry["deviceIndex"] = Json(kIndexMark);
    entry["ledColors"] = Json(kListMark);
    const std::string text = entry.toString();
    texts.indexFirst = text.find(kIndexMark) < text.find(kListMark);
    const Cut first = cutAround(text, texts.indexFirst ? kIndexMark : kListMark, texts.indexFirst);
    const Cut second =
        cutAround(first.tail, texts.indexFirst ? kListMark : kIndexMark, !texts.indexFirst);
    texts.entryHead = first.head;
    texts.entryMiddle = second.head;
    texts.entryTail = second.tail;
    return texts;
}

const FlushTexts& flushTexts() {
    static const FlushTexts* const texts = new FlushTexts(makeFlushTexts());
    return *texts;
}

void put(FrameBuffer& out, const std::string& text) {
    out.append(text.data(), text.size());
}

void putIndex(FrameBuffer& out, int32_t index) {
    char digits[11];
    const char* end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

// Room for the envelope, `listRoom` bytes of lists and the zero byte that
// the connection adds, so the frame is allocated once.
void reserve(FrameBuffer& out, const Cut& envelope, std::size_t listRoom) {
    out.grow(envelope.head.size() + listRoom + envelope.tail.size() + 1);
}

}  // namespace

bool putSetColorsRequest(FrameBuffer& out, int32_t count, const HexlumeLedColor* colors) {
    // More records than LED ids must repeat one: refused before any room is
    // made for them.
    if (count <= 0 || colors == nullptr || count > static_cast<int32_t>(kMaxLedId) + 1) {
        return false;
    }
    const Cut& envelope = setColorsEnvelope();
    reserve(out, envelope,
            static_cast<std::size_t>(count) * kMaxCheckedRecordText + kCheckedListSlack);
    put(out, envelope.head);
    if (!putCheckedLedColors(out, count, colors)) {
        return false;
    }
    put(out, envelope.tail);
    return true;
}

void putSetColorsRequest(FrameBuffer& out, const LedColorMap& colors) {
    const Cut& envelope = setColorsEnvelope();
    reserve(out, envelope, colors.size() * kMaxRecordText);
    put(out, envelope.head);
    putLedColors(out, colors);
    put(out, envelope.tail);
}

void putFlushRequest(FrameBuffer& out, const DeviceColorMap& devices) {
    const FlushTexts& texts = flushTexts();
    std::size_t room = 4;  // "null"
    for (const auto& device : devices) {
        room += texts.entryHead.size() + texts.entryMiddle.size() + texts.entryTail.size() + 12 +
                device.second.size() * kMaxRecordText;
    }
    reserve(out, texts.envelope, room + devices.size() + 1);
    put(out, texts.envelope.head);
    if (devices.empty()) {
        out.append("null", 4);
    } else {
        out.push('[');
        bool first = true;
        for (const auto& device : devices) {
            if (!first) {
                out.push(',');
            }
            first = false;
            put(out, texts.entryHead);
            if (texts.indexFirst) {
                putIndex(out, device.first);
                put(out, texts.entryMiddle);
                putLedColors(out, device.second);
            } else {
                putLedColors(out, device.second);
                put(out, texts.entryMiddle);
                putIndex(out, device.first);
            }
            put(out, texts.entryTail);
        }
        out.push(']');
    }
    put(out, texts.envelope.tail);
}

}  // namespace sdk
