// Framed pipe streams over real pipes: wire bytes, time-outs, cancel, the
// busy wait and the length bound.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "support/pipe_test_env.h"
#include "transport/binary_io.h"
#include "transport/pipe_stream.h"
#include "transport/server/pipe_server.h"

namespace sdk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot upset the limits. Parts of a
// millisecond are cut off.
long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The zero byte counts in the frame length, so "abc" is sent with length 4 and an empty text with
// length 1.
Buffer textMessage(const std::string& text) {
    Buffer message(text.begin(), text.end());
    message.push_back(0);
    return message;
}

// Builds the four length bytes lowest first by shifting, so the result does not depend on the byte
// order of the machine. 70000 is 0x00011170 and gives 70 11 01 00.
Buffer lengthField(std::uint32_t length) {
    return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

class StreamTest : public ::testing::Test {
  protected:
    const std::wstring name = test::testPipeName("stream");

    // Any of the three may be null if connecting failed, so each test checks the ones it uses
    // before going on. The host stream is the server's end of the connection that `client` opened.
    struct Pair {
        std::unique_ptr<PipeServer> server;
        std::shared_ptr<ServerStream> host;
        std::shared_ptr<IStream> client;
    };

    // A server in `direction` and the client stream of the other direction.
    Pair connect(PipeDirection direction, const std::wstring& suffix = L"") {
        const std::wstring pipeName = name + suffix;
        Pair pair;
        pair.server = PipeServer::listen(pipeName, direction);
        // EXPECT is used because the ASSERT macros return without a value, which does not compile
        // in a function that returns one. The caller has to check the pair instead.
        EXPECT_TRUE(pair.server);
        if (!pair.server) {
            return pair;
        }
        // The client opens first and waits in the pipe until the accept below takes it, so no
        // second thread is needed.
        pair.client = direction == PipeDirection::ServerReads ? openOutputStream(pipeName, 2000)
                                                              : openInputStream(pipeName, 2000);
        EXPECT_TRUE(pair.client);
        pair.host = pair.server->accept(2000);
        EXPECT_TRUE(pair.host);
        return pair;
    }

    test::PipeTestEnv pipes;
};

TEST_F(StreamTest, WriterSendsLengthTextAndZeroByte) {
    Pair pair = connect(PipeDirection::ServerReads);
    ASSERT_TRUE(pair.client && pair.host);
    BinaryWriter writer(pair.client);
    const struct {
        std::string text;
        Buffer wire;
    } cases[] = {
        {"abc", {0x04, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x00}},
        {"", {0x01, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        ASSERT_EQ(writer.write(textMessage(c.text), 2000), kResultSuccess);
        // Reads exactly as many bytes as the case expects. Both cases share one connection, so a
        // surplus byte from the first would shift the second and show there.
        Buffer wire(c.wire.size());
        ASSERT_EQ(pair.host->readRaw(wire.data(), wire.size(), 2000), kResultSuccess);
        EXPECT_EQ(wire, c.wire);
    }
}

TEST_F(StreamTest, FramesOfEverySizeClassKeepTheirWireBytes) {
    // Around the size a writer puts together on its stack, and well past it.
    Pair pair = connect(PipeDirection::ServerReads);
    ASSERT_TRUE(pair.client && pair.host);
    BinaryWriter writer(pair.client);
    // With the 4 length bytes the first four sizes make frames of 4094, 4095, 4096 and 4097 bytes,
    // so they step across 4096 one byte at a time.
    for (std::size_t size : {4090, 4091, 4092, 4093, 4096, 70000}) {
        SCOPED_TRACE(size);
        Buffer payload(size);
        for (std::size_t i = 0; i < size; ++i) {
            payload[i] = static_cast<std::uint8_t>(i * 13 + 5);
        }
        // Written from another thread because a large frame may not fit into the pipe's buffer. In
        // a single thread the write would then wait for a read that never starts.
        auto written = std::async(std::launch::async, [&] { return writer.write(payload, 5000); });
        Buffer wire(size + 4);
        ASSERT_EQ(pair.host->readRaw(wire.data(), wire.size(), 5000), kResultSuccess);
        ASSERT_EQ(written.get(), kResultSuccess);
        Buffer expected = lengthField(static_cast<std::uint32_t>(size));
        expected.insert(expected.end(), payload.begin(), payload.end());
        // Compared inside EXPECT_TRUE so that a failure does not print the whole content of both
        // buffers.
        EXPECT_TRUE(wire == expected);
    }
}

// The i / 251 term keeps the pattern from repeating every 256 bytes, as i * 13 alone would: bytes
// 256 apart differ by 1 or 2. With salt 3 the first byte is 3, and byte 251 is 3263 + 3 + 1 =
// 3267, cut to 195.
Buffer patterned(std::size_t size, unsigned salt) {
    Buffer bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13 + salt + i / 251);
    }
    return bytes;
}

TEST_F(StreamTest, FrameBuffersCrossWithTheSameWireBytes) {
    // Written behind the room left for their length field; read into one
    // buffer that shrinks, grows past the first chunk and is reused.
    Pair out = connect(PipeDirection::ServerReads);
    ASSERT_TRUE(out.client && out.host);
    // A stream carries data one way only, so reading needs a second connection. The suffix keeps
    // its name apart while both servers are alive.
    Pair in = connect(PipeDirection::ServerWrites, L"-in");
    ASSERT_TRUE(in.client && in.host);
    BinaryWriter writer(out.client);
    BinaryReader reader(in.client);
    // Declared outside the loop on purpose: each size is read into what the previous one left
    // behind.
    FrameBuffer received;
    // The order matters, because each size follows a smaller or larger one in the same buffer: 3
    // then 0 shrinks it, 70000 and 300000 make it grow, 5 and 0 reuse a large one, and 262145 is
    // one byte more than 256 KiB.
    for (std::size_t size : {3, 0, 70000, 300000, 5, 0, 262145}) {
        SCOPED_TRACE(size);
        const Buffer payload = patterned(size, static_cast<unsigned>(size));
        FrameBuffer frame;
        frame.append(payload.data(), payload.size());
        // Comes after the append, because the length is only known once the whole payload is in
        // the frame.
        frame.sealLength();
        auto written =
            std::async(std::launch::async, [&] { return writer.writeFrame(frame, 5000); });
        Buffer wire(size + 4);
        ASSERT_EQ(out.host->readRaw(wire.data(), wire.size(), 5000), kResultSuccess);
        // Waiting for the writer here also keeps `frame` alive for as long as the other thread
        // uses it.
        ASSERT_EQ(written.get(), kResultSuccess);
        Buffer expected = lengthField(static_cast<std::uint32_t>(size));
        expected.insert(expected.end(), payload.begin(), payload.end());
        EXPECT_TRUE(wire == expected);

        // Sends the same payload the other way through the plain write, so readFrame is checked
        // against a sender that does not use a FrameBuffer.
        auto sent = std::async(std::launch::async, [&] { return in.host->write(payload, 5000); });
        ASSERT_EQ(reader.readFrame(received, 5000), kResultSuccess);
        ASSERT_EQ(sent.get(), kResultSuccess);
        ASSERT_EQ(received.size(), size);
        // The size is tested first so that the payload pointers are not used for an empty frame.
        EXPECT_TRUE(size == 0 || Buffer(received.payload(), received.payload() + size) == payload);
    }
    EXPECT_FALSE(reader.isBroken());
    EXPECT_FALSE(writer.isBroken());
}

TEST_F(StreamTest, ReaderTakesFramesFromWireBytes) {
    Pair pair = connect(PipeDirection::ServerWrites);
    ASSERT_TRUE(pair.client && pair.host);
    const Buffer wire = {0x04, 0x00, 0x00, 0x00, 0x61, 0x62,
                         0x63, 0x00, 0x00, 0x00, 0x00, 0x00};  // "abc" and a zero-length frame
    // Both frames go out in one write, so the reader has to stop at the end of the first and leave
    // the second for the next call.
    ASSERT_EQ(pair.host->writeRaw(wire.data(), wire.size(), 2000), kResultSuccess);
    BinaryReader reader(pair.client);
    Buffer message;
    ASSERT_EQ(reader.read(message, 2000), kResultSuccess);
    EXPECT_EQ(message, textMessage("abc"));
    ASSERT_EQ(reader.read(message, 2000), kResultSuccess);
    // A length of zero is a valid frame, not an error or the end of the stream. The buffer still
    // held "abc" from the read before, so it must have been emptied.
    EXPECT_TRUE(message.empty());
    EXPECT_FALSE(reader.isBroken());
}

TEST_F(StreamTest, FrameArrivingInPiecesIsReadWhole) {
    Pair pair = connect(PipeDirection::ServerWrites);
    ASSERT_TRUE(pair.client && pair.host);
    const Buffer payload = textMessage("pieces of one frame");
    // The text has 19 characters and a zero byte, so the payload is 20 bytes and the wire 24.
    Buffer wire = lengthField(static_cast<std::uint32_t>(payload.size()));
    wire.insert(wire.end(), payload.begin(), payload.end());
    std::thread sender([&] {
        // Splits the length field and the payload alike.
        const std::size_t cuts[] = {0, 1, 4, 9, wire.size()};
        // Sends the pieces between neighbouring cuts: 1, 3, 5 and 15 bytes. The pause after each
        // makes it likely that the reader sees them one at a time and has to go on after a short
        // read.
        for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
            pair.host->writeRaw(wire.data() + cuts[i], cuts[i + 1] - cuts[i], 2000);
            std::this_thread::sleep_for(50ms);
        }
    });
    Buffer message;
    // EXPECT and not ASSERT, because returning here would destroy a thread that is still joinable,
    // which ends the whole program.
    EXPECT_EQ(pair.client->read(message, 5000), kResultSuccess);
    sender.join();
    EXPECT_EQ(message, payload);
}

TEST_F(StreamTest, LargeFrameCrossesWhileThePeerReadsSlowly) {
    Pair pair = connect(PipeDirection::ServerReads);
    ASSERT_TRUE(pair.client && pair.host);
    Buffer payload(4 * 1024 * 1024);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // Without the second term every 4096-byte block would be the same. With it block 0 starts
        // with 0 and block 1 with 1, so a block that is lost or swapped with its neighbour shows.
        payload[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    }
    auto written =
        std::async(std::launch::async, [&] { return pair.client->write(payload, 10000); });
    // The length is read apart from the payload, so the writer is already under way, and probably
    // stuck on a full pipe, when the slow reading begins.
    Buffer field(4);
    ASSERT_EQ(pair.host->readRaw(field.data(), field.size(), 5000), kResultSuccess);
    EXPECT_EQ(field, lengthField(static_cast<std::uint32_t>(payload.size())));
    Buffer received(payload.size());
    // Has to divide the payload evenly, since every read asks for a full piece: 4 MiB make 8
    // pieces of 512 KiB.
    const std::size_t piece = 512 * 1024;
    for (std::size_t at = 0; at < received.size(); at += piece) {
        std::this_thread::sleep_for(10ms);
        ASSERT_EQ(pair.host->readRaw(received.data() + at, piece, 5000), kResultSuccess);
    }
    EXPECT_EQ(written.get(), kResultSuccess);
    EXPECT_TRUE(received == payload);
}

// The two ways a client reads a frame: into a fresh byte vector (the
// notification pipe) and into a reused frame buffer (replies, which POSIX
// waits for in one blocking receive).
enum class ReadForm { Vector, Reused };

// The name becomes part of the test's name, where googletest accepts only letters, digits and
// underscores.
std::string readFormName(const ::testing::TestParamInfo<ReadForm>& info) {
    return info.param == ReadForm::Vector ? "Vector" : "Reused";
}

// Runs each TEST_P below once for either form, through readOne, so that both ways of reading have
// to obey the same rules on time-outs, cancelling and a closed peer.
class StreamReadTest : public StreamTest, public ::testing::WithParamInterface<ReadForm> {
  protected:
    // The code and, on success, the payload.
    std::pair<std::int32_t, Buffer> readOne(IStream& stream, std::int32_t timeoutMs) {
        if (GetParam() == ReadForm::Vector) {
            // Starts with bytes that no test sends, so the caller can see whether a failed read
            // left the vector alone.
            Buffer message = {1, 2, 3};
            const std::int32_t code = stream.read(message, timeoutMs);
            return {code, message};
        }
        FrameBuffer frame;
        const std::int32_t code = stream.readFrame(frame, timeoutMs);
        if (code != kResultSuccess) {
            // A frame buffer has no such marker, so the same three bytes are returned to give both
            // forms one answer on failure.
            return {code, Buffer{1, 2, 3}};
        }
        return {code, Buffer(frame.payload(), frame.payload() + frame.size())};
    }
};

INSTANTIATE_TEST_SUITE_P(Forms, StreamReadTest,
                         ::testing::Values(ReadForm::Vector, ReadForm::Reused), readFormName);

TEST_P(StreamReadTest, ReadTimeOutReturnsPendingAndBreaks) {
    Pair pair = connect(PipeDirection::ServerWrites);
    ASSERT_TRUE(pair.client && pair.host);
    const auto start = Clock::now();
    const auto [code, message] = readOne(*pair.client, 200);
    EXPECT_EQ(code, kErrorIoPending);
    // Allows 50 ms below the 200 ms asked for. The upper limit is wide so that a slow machine does
    // not fail the test.
    EXPECT_GE(msSince(start), 150);
    EXPECT_LT(msSince(start), 3000);
    // A read that timed out leaves the stream marked broken, so a caller cannot treat the time-out
    // as a harmless poll and simply try again.
    EXPECT_TRUE(pair.client->isBroken());
    EXPECT_EQ(message, (Buffer{1, 2, 3}));
}

TEST_P(StreamReadTest, NonPositiveTimeOutWaitsWithoutLimit) {
    for (const std::int32_t timeoutMs : {0, -1}) {
        SCOPED_TRACE(timeoutMs);
        // The time-out is added to the name, so each round has a pipe of its own.
        Pair pair = connect(PipeDirection::ServerWrites, std::to_wstring(timeoutMs));
        ASSERT_TRUE(pair.client && pair.host);
        auto read =
            std::async(std::launch::async, [&] { return readOne(*pair.client, timeoutMs); });
        // Still waiting after 400 ms shows that 0 does not mean "return at once" and -1 is not
        // taken for a very short time. The write that follows is what ends the read.
        EXPECT_EQ(read.wait_for(400ms), std::future_status::timeout);
        ASSERT_EQ(pair.host->write(textMessage("late"), 2000), kResultSuccess);
        const auto [code, message] = read.get();
        EXPECT_EQ(code, kResultSuccess);
        EXPECT_EQ(message, textMessage("late"));
    }
}

TEST_P(StreamReadTest, CancelEndsAWaitAtOnceAndForGood) {
    // Covers a wait without limit and one with a limit far beyond the 3 s allowed below, so
    // neither can pass by running out of time.
    for (const std::int32_t timeoutMs : {-1, 20000}) {
        SCOPED_TRACE(timeoutMs);
        Pair pair = connect(PipeDirection::ServerWrites, std::to_wstring(timeoutMs));
        ASSERT_TRUE(pair.client && pair.host);
        auto read =
            std::async(std::launch::async, [&] { return readOne(*pair.client, timeoutMs); });
        // Gives the reader time to block, so that cancel has to wake a wait already in progress.
        std::this_thread::sleep_for(100ms);
        const auto cancelled = Clock::now();
        pair.client->cancel();
        ASSERT_EQ(read.wait_for(3s), std::future_status::ready);
        EXPECT_EQ(read.get().first, kErrorIoPending);  // not the peer gone
        EXPECT_LT(msSince(cancelled), 3000);
        EXPECT_TRUE(pair.client->isBroken());

        const auto later = Clock::now();
        // The cancel is not used up by the read it ended: a later read with 10 s to spare also
        // gives up early.
        EXPECT_EQ(readOne(*pair.client, 10000).first, kErrorIoPending);
        EXPECT_LT(msSince(later), 3000);
    }
}

TEST_P(StreamReadTest, CancelledStreamStillReadsAFrameAlreadyThere) {
    Pair pair = connect(PipeDirection::ServerWrites);
    ASSERT_TRUE(pair.client && pair.host);
    // The write has returned before the cancel, so the whole frame is already waiting in the pipe.
    ASSERT_EQ(pair.host->write(textMessage("queued"), 2000), kResultSuccess);
    pair.client->cancel();
    const auto [code, message] = readOne(*pair.client, 2000);
    EXPECT_EQ(code, kResultSuccess);
    EXPECT_EQ(message, textMessage("queued"));
    // Cancelling alone does not mark the stream. The flag is set by the next read, which finds
    // nothing to take and gives up.
    EXPECT_FALSE(pair.client->isBroken());
    EXPECT_EQ(readOne(*pair.client, 10000).first, kErrorIoPending);
    EXPECT_TRUE(pair.client->isBroken());
}

TEST_P(StreamReadTest, PeerClosingIsTheBrokenPipe) {
    Pair pair = connect(PipeDirection::ServerWrites);
    ASSERT_TRUE(pair.client && pair.host);
    auto read = std::async(std::launch::async, [&] { return readOne(*pair.client, 5000); });
    std::this_thread::sleep_for(100ms);
    pair.host->close();
    ASSERT_EQ(read.wait_for(3s), std::future_status::ready);
    // Closing by the peer has a code of its own, so a caller can tell it from a time-out or a
    // cancel, which both give kErrorIoPending.
    EXPECT_EQ(read.get().first, kErrorBrokenPipe);
    EXPECT_TRUE(pair.client->isBroken());
}

TEST_F(StreamTest, WriteTimeOutReturnsPendingAndBreaks) {
    Pair pair = connect(PipeDirection::ServerReads);
    ASSERT_TRUE(pair.client && pair.host);
    // Far more than any pipe buffer, and the host never reads.
    const Buffer payload(32 * 1024 * 1024, 0x5a);
    const auto start = Clock::now();
    EXPECT_EQ(pair.client->write(payload, 300), kErrorIoPending);
    // Far above the 300 ms asked for, but low enough to catch a write that goes on waiting for the
    // host.
    EXPECT_LT(msSince(start), 5000);
    EXPECT_TRUE(pair.client->isBroken());
}

TEST_F(StreamTest, WrongDirectionOrClosedIsNotOpenAndLeavesTheFlag) {
    Pair in = connect(PipeDirection::ServerWrites);
    ASSERT_TRUE(in.client && in.host);
    Buffer message;
    // This client belongs to a server that writes, so it can only read. The other client below is
    // the reverse.
    EXPECT_EQ(in.client->write(textMessage("x"), 1000), kResultNotOpen);
    Pair out = connect(PipeDirection::ServerReads, L"-out");
    ASSERT_TRUE(out.client && out.host);
    EXPECT_EQ(out.client->read(message, 1000), kResultNotOpen);

    in.client->close();
    out.client->close();
    BinaryReader reader(in.client);
    BinaryWriter writer(out.client);
    EXPECT_EQ(reader.read(message, 1000), kResultNotOpen);
    EXPECT_EQ(writer.write(textMessage("x"), 1000), kResultNotOpen);
    FrameBuffer frame;
    // Sealed even though it is empty, so that the refusal of writeFrame comes from the closed
    // stream and not from an unfinished frame.
    frame.sealLength();
    EXPECT_EQ(reader.readFrame(frame, 1000), kResultNotOpen);
    EXPECT_EQ(writer.writeFrame(frame, 1000), kResultNotOpen);
    // Wrong direction and a closed stream are mistakes of the caller, not a failed connection, so
    // the flag stays clear after all these calls.
    EXPECT_FALSE(reader.isBroken());
    EXPECT_FALSE(writer.isBroken());
}

TEST_F(StreamTest, PeerClosingBreaksBothDirections) {
    Pair in = connect(PipeDirection::ServerWrites);
    ASSERT_TRUE(in.client && in.host);
    ASSERT_EQ(in.host->write(textMessage("last"), 2000), kResultSuccess);
    // Closed with a frame still unread, to show that closing does not throw away what was already
    // sent.
    in.host->close();
    Buffer message;
    // What was sent before the close still arrives.
    EXPECT_EQ(in.client->read(message, 2000), kResultSuccess);
    EXPECT_EQ(message, textMessage("last"));
    const std::int32_t readCode = in.client->read(message, 2000);
    // Two codes are accepted, as either one tells the caller that the peer has gone. The write
    // below has its own pair.
    EXPECT_TRUE(readCode == kErrorBrokenPipe || readCode == kErrorPipeNotConnected) << readCode;
    EXPECT_TRUE(in.client->isBroken());

    Pair out = connect(PipeDirection::ServerReads, L"-out");
    ASSERT_TRUE(out.client && out.host);
    out.host->close();
    const std::int32_t writeCode = out.client->write(textMessage("x"), 2000);
    EXPECT_TRUE(writeCode == kErrorBrokenPipe || writeCode == kErrorNoData) << writeCode;
    EXPECT_TRUE(out.client->isBroken());
}

TEST_F(StreamTest, LengthFieldAboveBoundIsRefusedWithoutReading) {
    // The first value is the smallest length that must be refused, the second the largest the
    // field can hold. Read as a signed number the second would be -1 and slip below the bound.
    for (const std::uint32_t length : {kMaxFrameLength + 1, 0xffffffffu}) {
        SCOPED_TRACE(length);
        Pair pair = connect(PipeDirection::ServerWrites, std::to_wstring(length));
        ASSERT_TRUE(pair.client && pair.host);
        const Buffer field = lengthField(length);
        ASSERT_EQ(pair.host->writeRaw(field.data(), field.size(), 2000), kResultSuccess);
        // The marker shows that the buffer is neither cleared nor resized for a frame that is
        // refused.
        Buffer message = {9};
        const auto start = Clock::now();
        EXPECT_NE(pair.client->read(message, 5000), kResultSuccess);
        EXPECT_LT(msSince(start), 3000);  // no wait for a payload that never comes
        EXPECT_TRUE(pair.client->isBroken());
        EXPECT_EQ(message, Buffer{9});
    }
}

TEST_F(StreamTest, FrameOfExactlyTheBoundIsRead) {
    Pair pair = connect(PipeDirection::ServerWrites);
    ASSERT_TRUE(pair.client && pair.host);
    // Only the first and last byte are set, so a frame cut short or shifted at either end would
    // not compare equal.
    Buffer payload(kMaxFrameLength, 0);
    payload.front() = 1;
    payload.back() = 2;
    // Sent from another thread, as a frame this large cannot be counted on to fit into the pipe
    // before anyone reads.
    auto sent = std::async(std::launch::async, [&] { return pair.host->write(payload, 30000); });
    Buffer message;
    EXPECT_EQ(pair.client->read(message, 30000), kResultSuccess);
    EXPECT_EQ(sent.get(), kResultSuccess);
    EXPECT_TRUE(message == payload);
}

TEST_F(StreamTest, MissingPipeFailsAtOnce) {
    const auto start = Clock::now();
    EXPECT_FALSE(openInputStream(test::testPipeName("nobody"), 2000));
    EXPECT_FALSE(openOutputStream(test::testPipeName("nobody"), 2000));
    // Both opens together take less than the 2 s that each one could wait. The time-out is for a
    // pipe that is busy, not for a name that nobody serves.
    EXPECT_LT(msSince(start), 1000);
}

TEST_F(StreamTest, BusyPipeIsWaitedForUntilAClientIsTaken) {
    // The limit of 1 is filled by a client that connected but has not been accepted yet. Accepting
    // it makes room for the next one, even while it stays connected.
    auto server = PipeServer::listen(name, PipeDirection::ServerReads, 1);
    ASSERT_TRUE(server);
    auto first = openOutputStream(name, 2000);
    ASSERT_TRUE(first);
    const auto start = Clock::now();
    auto second = std::async(std::launch::async, [&] { return openOutputStream(name, 3000); });
    std::this_thread::sleep_for(400ms);
    // Asks without waiting whether the second open has finished. It must still be held up, because
    // nobody has accepted the first client.
    EXPECT_EQ(second.wait_for(0ms), std::future_status::timeout);
    auto firstHost = server->accept(2000);
    ASSERT_TRUE(firstHost);
    auto secondClient = second.get();
    EXPECT_TRUE(secondClient);
    // Measured from before the second open, so it cannot have got through before the accept that
    // came after the 400 ms sleep.
    EXPECT_GE(msSince(start), 350);
    auto secondHost = server->accept(2000);
    ASSERT_TRUE(secondHost);

    // Both are real, separate connections.
    ASSERT_EQ(BinaryWriter(secondClient).write(textMessage("two"), 2000), kResultSuccess);
    // The second client writes first and is read first. Had both hosts shared one connection, the
    // texts would arrive in the wrong place.
    ASSERT_EQ(BinaryWriter(first).write(textMessage("one"), 2000), kResultSuccess);
    Buffer message;
    ASSERT_EQ(secondHost->read(message, 2000), kResultSuccess);
    EXPECT_EQ(message, textMessage("two"));
    ASSERT_EQ(firstHost->read(message, 2000), kResultSuccess);
    EXPECT_EQ(message, textMessage("one"));
}

TEST_F(StreamTest, BusyWaitGivesUpAfterItsTime) {
    auto server = PipeServer::listen(name, PipeDirection::ServerReads, 1);
    ASSERT_TRUE(server);
    auto first = openOutputStream(name, 2000);
    ASSERT_TRUE(first);
    const auto start = Clock::now();
    // The first client is never accepted, so the pipe stays full for the whole 300 ms.
    EXPECT_FALSE(openOutputStream(name, 300));
    // The lower limit separates this from a missing pipe, which fails at once; the upper one shows
    // that the wait really ends.
    EXPECT_GE(msSince(start), 250);
    EXPECT_LT(msSince(start), 2000);
}

}  // namespace
}  // namespace sdk
