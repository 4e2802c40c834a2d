// The usual answer of a write is read without a tree; every text must read
// exactly as the generic reading of the same text.
#include <gtest/gtest.h>

#include <string>

#include "api/envelope.h"
#include "hexlume.h"

namespace {

using sdk::Json;
using sdk::Reply;
using sdk::ReplyError;

// No expected values are written down: the generic parse of the same text supplies them. A
// malformed text therefore needs no agreed meaning here, only the same one on both paths, and a
// new text can be added without working out its result.
TEST(ReplyAnswer, EveryTextReadsAsTheGenericReadingReadsIt) {
    // The explicit length 31 keeps the zero bytes in that text: 29 characters, the written \0 and
    // the literal's own terminator. Without it the string would stop at the first zero byte.
    const std::string texts[] = {
        "{\"errorCode\":0,\"result\":true}",
        "{\"errorCode\":0,\"result\":false}",
        "{\"errorCode\":-9,\"result\":false}",
        "{\"errorCode\":7,\"result\":true}",
        "{\"errorCode\":3.75,\"result\":true}",
        "{\"errorCode\":-2.5,\"result\":true}",
        "{\"errorCode\":123456789,\"result\":true}",
        "{\"errorCode\":1234567890,\"result\":true}",
        "{\"errorCode\":1e2,\"result\":true}",
        "{\"errorCode\":-0,\"result\":true}",
        "{\"errorCode\":-,\"result\":true}",
        "{\"errorCode\":0, \"result\":true}",
        "{ \"errorCode\":0,\"result\":true}",
        "{\"errorCode\":0,\"result\":true }",
        "{\"result\":true,\"errorCode\":4}",
        "{\"errorCode\":0,\"result\":true,\"errorCode\":5}",
        "{\"errorCode\":0,\"result\":true,\"result\":false}",
        "{\"errorCode\":0,\"result\":True}",
        "{\"errorCode\":0,\"result\":tru}",
        "{\"errorCode\":0,\"result\":1}",
        "{\"errorCode\":0,\"result\":\"true\"}",
        "{\"errorCode\":0,\"result\":true",
        std::string("{\"errorCode\":2,\"result\":true}\0", 31),
        "{\"errorCode\":2,\"result\":true}garbage",
        "{\"errorCode\":\"2\",\"result\":true}",
        "{\"error\\u0043ode\":2,\"result\":true}",
        "{\"errorCode\":0}",
        "{\"result\":true}",
        "{}",
        "garbage",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const Json generic = Json::parse(text);
        const Reply reply(text, ReplyError::FromHost);
        EXPECT_EQ(reply.hostError(), sdk::replyMember(generic, "errorCode").asInt());
        // With a reply received and FromHost chosen, error() is the host's own code. The test
        // below shows the other case, where no host code exists.
        EXPECT_EQ(reply.error(), sdk::replyMember(generic, "errorCode").asInt());
        EXPECT_EQ(reply.resultAsBool(), sdk::replyMember(generic, "result").asBool());
        // The last error an application sees must follow the same code.
        EXPECT_EQ(HexlumeGetLastError(), reply.error());
    }
}

// A missing reply is told apart from a reply without members: received() is false and the error is
// the SDK's own ErrHostUnreachable. The result can still be asked for and reads as false.
TEST(ReplyAnswer, NoReplyIsTheHostUnreachable) {
    const Reply reply(std::string(), ReplyError::FromHost);
    EXPECT_FALSE(reply.received());
    EXPECT_EQ(reply.error(), ErrHostUnreachable);
    EXPECT_FALSE(reply.resultAsBool());
}

}  // namespace
