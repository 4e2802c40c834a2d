// Fuzzes the reader: it must never crash, must agree with the stream-based
// reference reader, and whatever it reads must survive a write and a re-read
// wherever the text rules let it (see survivesWriting).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "json/json.h"
#include "support/json_reference_reader.h"
#include "support/json_tree_compare.h"

namespace {

using sdk::Json;

// The writer leaves backslashes raw. A raw backslash before b, f, n, r or t
// is read back as an escape, and one at the end of a string swallows the
// closing quote; every other string is read back byte for byte.
bool stringSurvives(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\')
            continue;
        if (i + 1 == text.size())
            return false;
        switch (text[i + 1]) {
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                return false;
            default:
                break;
        }
    }
    return true;
}

bool survivesWriting(const Json& value) {
    switch (value.type()) {
        case sdk::kJsonTypeString:
            return stringSurvives(value.asString());
        case sdk::kJsonTypeArray:
            for (int i = 0; i < value.size(); ++i)
                if (!survivesWriting(value.at(i)))
                    return false;
            return true;
        case sdk::kJsonTypeObject: {
            bool survives = true;
            value.forEachMember([&](const std::string& name, const Json& member) {
                survives = survives && stringSurvives(name) && survivesWriting(member);
            });
            return survives;
        }
        default:
            return true;
    }
}

// What a re-read gives for a tree: empty arrays and objects read as null.
// (The reader itself never produces them, so read trees map to themselves.)
Json expectedAfterRereading(const Json& value) {
    if (value.type() == sdk::kJsonTypeArray) {
        if (value.size() == 0)
            return Json();
        Json out;
        for (int i = 0; i < value.size(); ++i)
            out.append(expectedAfterRereading(value.at(i)));
        return out;
    }
    if (value.type() == sdk::kJsonTypeObject) {
        Json out;
        value.forEachMember([&](const std::string& name, const Json& member) {
            out.set(name, expectedAfterRereading(member));
        });
        return out;
    }
    return value;
}

[[noreturn]] void fail(const char* what, const std::string& text, const Json& expected,
                       const Json& actual, const std::string& why) {
    std::fprintf(stderr, "%s\n  text     %s\n  %s\n  expected %s\n  actual   %s\n", what,
                 sdk::quoteText(text).c_str(), why.c_str(), sdk::describeTree(expected).c_str(),
                 sdk::describeTree(actual).c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Json fast = Json::parse(reinterpret_cast<const char*>(data), size);
    const Json reference = sdk::readJsonByStream(text);
    std::string why;
    if (!sdk::sameJsonTree(reference, fast, &why))
        fail("fast reader differs from the reference reader", text, reference, fast, why);
    if (!sdk::sameJsonTree(fast, Json::parse(text), &why))
        fail("the two parse forms differ", text, fast, Json::parse(text), why);

    if (!fast.isValid() || !survivesWriting(fast))
        return 0;
    const std::string written = fast.toString();
    const Json reread = Json::parse(written);
    const Json expected = expectedAfterRereading(fast);
    if (!sdk::sameJsonTree(expected, reread, &why))
        fail("a written tree reads back differently", written, expected, reread, why);
    if (reread.toString().size() != written.size())
        fail("writing the re-read tree gives another length", written, expected, reread, "");
    return 0;
}
