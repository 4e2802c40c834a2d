#include "checks/fuzz_check.h"
#include "support/decode_compare.h"

namespace sdk::fuzz {
namespace {

std::string checkText(std::string_view text) {
    const std::string failure = positionsDifference(text);
    return failure.empty()
               ? failure
               : "positions: " + failure + " for the reply " + showBytes(std::string(text));
}

}  // namespace

// The reply target's inputs start with a family byte: both readings count.
std::string checkKnownShapes(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string failure = checkText(text);
    if (failure.empty() && size > 0) {
        failure = checkText(text.substr(1));
    }
    return failure;
}

}  // namespace sdk::fuzz
