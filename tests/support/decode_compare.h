// The known-shape decoders beside the generic path, record field by record
// field, without a test framework so that the fuzzer can use it too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sdk {

// "" when both paths give the same positions and "errorCode" for the text
// (or the scan declines it); else the first difference. `scanned` tells
// whether the scan took the text.
std::string positionsDifference(std::string_view text, bool* scanned = nullptr);

// The same for the device-info reply: whether "result" reads as null, and
// every field of the record, its texts, channels and attached devices.
std::string deviceInfoDifference(std::string_view text, bool* scanned = nullptr);

// Calls `check` with every text one byte away from `base`: each byte
// replaced by each byte the scans react to, doubled or dropped, and `base`
// cut before it.
template <typename Check>
void forEachByteVariant(const std::string& base, Check&& check) {
    const char replacements[] = {' ', '\\', '"', ',', ':', '{', '}',  '[',  ']',
                                 '.', '-',  'e', '0', '9', 'n', '\0', '\t', '\x80'};
    for (std::size_t i = 0; i < base.size(); ++i) {
        for (char c : replacements) {
            std::string text = base;
            text[i] = c;
            check(text);
        }
        check(base.substr(0, i) + base[i] + base.substr(i));
        check(base.substr(0, i) + base.substr(i + 1));
        check(base.substr(0, i));
    }
}

}  // namespace sdk
