/*
 * Compares two JSON trees in depth and renders trees and strings as text for messages. The
 * comparison walks both trees together, extending a path such as $.a[1] at each step, and stops
 * descending at the first difference, whose path and reason go into one shared string. The dump is
 * a separate walk that appends to a single output string. Both use the same number and string
 * formatting, so a reason and a dump show a value alike.
 */
#include "support/json_tree_compare.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

namespace sdk {

namespace {

std::uint64_t bits(double value) {
    std::uint64_t out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

std::string number(double value) {
    char buffer[64];
    // Seventeen significant digits tell any two different finite doubles apart; 0.1 prints as
    // 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// Writes `why` only on a difference, and each caller returns false at once or stops comparing, so
// the innermost reason survives unchanged.
bool compare(const Json& expected, const Json& actual, const std::string& path, std::string& why) {
    if (expected.type() != actual.type()) {
        why = path + ": kind " + std::to_string(expected.type()) + " expected, got " +
              std::to_string(actual.type());
        return false;
    }
    switch (expected.type()) {
        case kJsonTypeBool:
            if (expected.asBool() != actual.asBool()) {
                why = path + ": boolean differs";
                return false;
            }
            return true;
        case kJsonTypeNumber:
            if (bits(expected.asDouble()) != bits(actual.asDouble())) {
                why = path + ": number " + number(expected.asDouble()) + " expected, got " +
                      number(actual.asDouble());
                return false;
            }
            return true;
        case kJsonTypeString:
            if (expected.asStringView() != actual.asStringView()) {
                why = path + ": string " + quoteText(expected.asString()) + " expected, got " +
                      quoteText(actual.asString());
                return false;
            }
            return true;
        case kJsonTypeArray:
            // Equal sizes are checked first, so that the loop's index is in range for both arrays.
            if (expected.size() != actual.size()) {
                why = path + ": " + std::to_string(expected.size()) + " elements expected, got " +
                      std::to_string(actual.size());
                return false;
            }
            for (int i = 0; i < expected.size(); ++i)
                if (!compare(expected.at(i), actual.at(i), path + "[" + std::to_string(i) + "]",
                             why))
                    return false;
            return true;
        case kJsonTypeObject: {
            bool same = true;
            std::size_t count = 0;
            expected.forEachMember([&](const std::string& name, const Json& value) {
                ++count;
                // The callback cannot end the visit, so after a difference the remaining members
                // are passed over. Without this a later difference would overwrite the first
                // reason.
                if (!same)
                    return;
                const Json* other = actual.find(name);
                if (!other) {
                    why = path + ": member " + quoteText(name) + " missing";
                    same = false;
                } else if (!compare(value, *other, path + "." + name, why)) {
                    same = false;
                }
            });
            std::size_t actualCount = 0;
            actual.forEachMember([&](const std::string&, const Json&) { ++actualCount; });
            // Looking up each expected member cannot reveal extra ones in `actual`. With {a}
            // expected and {a, b} given, every lookup succeeds and only the counts, 1 and 2,
            // differ.
            if (same && count != actualCount) {
                why = path + ": " + std::to_string(count) + " members expected, got " +
                      std::to_string(actualCount);
                same = false;
            }
            return same;
        }
        default:
            // Kinds without a case here, such as null and invalid, carry no content, so equal
            // kinds are enough.
            return true;
    }
}

void describe(const Json& value, std::string& out) {
    switch (value.type()) {
        case kJsonTypeInvalid:
            out += "<invalid>";
            break;
        case kJsonTypeNull:
            out += "null";
            break;
        case kJsonTypeBool:
            out += value.asBool() ? "true" : "false";
            break;
        case kJsonTypeNumber:
            out += number(value.asDouble());
            break;
        case kJsonTypeString:
            out += quoteText(value.asString());
            break;
        case kJsonTypeArray:
            out += "[";
            for (int i = 0; i < value.size(); ++i) {
                if (i)
                    out += ",";
                describe(value.at(i), out);
            }
            out += "]";
            break;
        // Any kind not handled above is dumped as an object, so a new kind needs its own case.
        default: {
            // Sorted, so that dumps of equal objects read alike.
            std::map<std::string, const Json*> sorted;
            // The map keeps pointers that are used after the visit ends. This relies on
            // forEachMember passing references to members that live inside `value`, not to
            // temporaries.
            value.forEachMember(
                [&](const std::string& name, const Json& member) { sorted[name] = &member; });
            out += "{";
            bool first = true;
            for (const auto& member : sorted) {
                if (!first)
                    out += ",";
                first = false;
                out += quoteText(member.first) + ":";
                describe(*member.second, out);
            }
            out += "}";
        }
    }
}

}  // namespace

bool sameJsonTree(const Json& expected, const Json& actual, std::string* why) {
    std::string reason;
    bool same = compare(expected, actual, "$", reason);
    // On equal trees this clears the caller's string, as `reason` is still empty.
    if (why)
        *why = reason;
    return same;
}

std::string describeTree(const Json& value) {
    std::string out;
    describe(value, out);
    return out;
}

std::string quoteText(const std::string& text) {
    std::string out = "\"";
    // The unsigned type keeps bytes from 0x80 up positive, so 0xE9 becomes \xE9 and not a
    // sign-extended number. The text a"b followed by a newline comes out as "a\"b\x0A".
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        }
    }
    return out + "\"";
}

}  // namespace sdk
