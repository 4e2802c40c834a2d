/*
 * Builds JSON requests and replies by plain string concatenation, without escaping or parsing. The
 * JSON builders return bare text; payloadOf adds the zero byte that turns such a text into a
 * payload. Everything depends on the arguments alone, so repeated runs work on identical bytes.
 */
#include "bench/wire_texts.h"

#include <string>

namespace sdk::bench {

namespace {

// Hundredths as a decimal with two places, e.g. 1958 -> "19.58".
std::string hundredths(int value) {
    std::string text = std::to_string(value / 100) + ".";
    const int fraction = value % 100;
    // to_string drops a leading zero: without the padding 1905 would read 19.5 rather than 19.05.
    if (fraction < 10) {
        text += '0';
    }
    return text + std::to_string(fraction);
}

}  // namespace

std::string payloadOf(const std::string& json) {
    std::string payload = json;
    // Pushed explicitly so that size() counts the zero byte.
    payload.push_back('\0');
    return payload;
}

std::string setColorsRequestJson(const std::vector<HexlumeLedColor>& colors) {
    std::string list;
    for (const HexlumeLedColor& color : colors) {
        // The separator precedes each entry but the first: two LEDs give 1,255,0,0#2,0,255,0, and
        // no colors give an empty list.
        if (!list.empty()) {
            list += '#';
        }
        list += std::to_string(color.ledId) + ',' + std::to_string(color.r) + ',' +
                std::to_string(color.g) + ',' + std::to_string(color.b);
    }
    return "{\"method\":\"HexlumeSetLedsColors\",\"params\":{\"ledsColors\":\"" + list + "\"}}";
}

std::string positionsRequestJson() {
    return "{\"method\":\"HexlumeGetLedPositions\"}";
}

std::string deviceInfoRequestJson(int deviceIndex) {
    return "{\"method\":\"HexlumeGetDeviceInfo\",\"params\":{\"deviceIndex\":" +
           std::to_string(deviceIndex) + "}}";
}

std::string handshakeReplyJson() {
    return "{\"errorCode\":0,\"serverProtocolVersion\":16,\"serverVersion\":\"4.2.17\","
           "\"breakingChanges\":false}";
}

std::string setColorsReplyJson() {
    return "{\"errorCode\":0,\"result\":true}";
}

std::string positionsReplyJson(int count) {
    std::string text = "{\"errorCode\":0,\"result\":[";
    for (int id = 1; id <= count; ++id) {
        // Rows hold 22 LEDs: id 23 falls in row 1, column 0, so its top is 19.58 and its left
        // 0.53.
        const int row = (id - 1) / 22;
        const int column = (id - 1) % 22;
        if (id > 1) {
            text += ',';
        }
        text += "{\"ledId\":" + std::to_string(id) + ",\"top\":" + hundredths(row * 1905 + 53) +
                ",\"left\":" + hundredths(column * 1905 + 53) + ",\"height\":18,\"width\":18}";
    }
    return text + "]}";
}

std::string deviceInfoReplyJson() {
    // The counts agree with each other: 3 x 12 = 36 and 2 x 10 = 20 per channel, 56 in total.
    // Change them together.
    return "{\"errorCode\":0,\"result\":{\"type\":5,\"model\":\"Lumen Hub 2 LED Controller\","
           "\"physicalLayout\":0,\"logicalLayout\":0,\"capsMask\":1,\"ledsCount\":56,"
           "\"channels\":[{\"totalLedsCount\":36,\"devices\":[{\"type\":1,\"deviceLedCount\":12},"
           "{\"type\":1,\"deviceLedCount\":12},{\"type\":1,\"deviceLedCount\":12}]},"
           "{\"totalLedsCount\":20,\"devices\":[{\"type\":2,\"deviceLedCount\":10},"
           "{\"type\":2,\"deviceLedCount\":10}]}],"
           "\"deviceId\":\"{6F1C2A3E-5B7D-4E2F-9A10-3C4D5E6F7081}\"}}";
}

std::vector<HexlumeLedColor> ledColors(int count) {
    std::vector<HexlumeLedColor> colors;
    // The count must not be negative: the cast would make it huge and reserve would throw.
    colors.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The remainders and the mask keep components within 0..255 for large counts too: at i =
        // 256, 255 - i is -1, which the mask turns into 255.
        colors.push_back(
            HexlumeLedColor{i + 1, (i * 37) % 256, (i * 11 + 90) % 256, (255 - i) & 255});
    }
    return colors;
}

}  // namespace sdk::bench
