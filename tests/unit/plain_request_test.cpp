// Requests written straight into a frame read byte for byte as the JSON
// writer writes the same request.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "api/envelope.h"
#include "api/plain_request.h"
#include "json/json.h"

namespace {

using sdk::FrameBuffer;
using sdk::Json;
using sdk::PlainRequest;

// Bytes of `before` go into the frame first, so the request has to be appended behind them. The
// text is taken with the frame's own size instead of up to a zero byte, so a stray or missing byte
// changes the comparison.
std::string textOf(const PlainRequest& request, int32_t value, const std::string& before = "") {
    FrameBuffer frame;
    frame.append(before.data(), before.size());
    request.put(frame, value);
    return std::string(reinterpret_cast<const char*>(frame.payload()), frame.size());
}

TEST(PlainRequest, WithoutParamsIsTheWritersText) {
    for (const char* method : {sdk::method::kGetDeviceCount, sdk::method::kGetLedPositions}) {
        const PlainRequest request(method);
        // A request built without a parameter name has nowhere to put the value, so 0 and 5 must
        // both give the same text.
        EXPECT_EQ(textOf(request, 0), sdk::buildRequest(method).toString());
        EXPECT_EQ(textOf(request, 5), sdk::buildRequest(method).toString()) << "value ignored";
    }
}

TEST(PlainRequest, WithAnIntegerIsTheWritersTextForEveryKindOfValue) {
    // The values cross the points where the digit count changes (9 to 10) and where a sign
    // appears. The minimum, -2147483648, has no positive counterpart in int32_t, so negating it
    // before printing its digits would overflow.
    const int32_t values[] = {0,
                              1,
                              9,
                              10,
                              99,
                              1234567,
                              -1,
                              -10,
                              std::numeric_limits<int32_t>::max(),
                              std::numeric_limits<int32_t>::min()};
    for (const char* method :
         {sdk::method::kGetDeviceInfo, sdk::method::kGetLedPositionsByDeviceIndex}) {
        const PlainRequest request(method, "deviceIndex");
        for (const int32_t value : values) {
            // Built afresh for each value, because the move below gives the object away.
            Json params;
            params["deviceIndex"] = Json(value);
            EXPECT_EQ(textOf(request, value),
                      sdk::buildRequest(method, std::move(params)).toString())
                << method << " " << value;
        }
    }
}

TEST(PlainRequest, AppendsAfterWhatTheFrameHolds) {
    const PlainRequest request(sdk::method::kGetDeviceInfo, "deviceIndex");
    const std::string alone = textOf(request, 42);
    EXPECT_EQ(textOf(request, 42, std::string(5000, 'x')), std::string(5000, 'x') + alone);
}

}  // namespace
