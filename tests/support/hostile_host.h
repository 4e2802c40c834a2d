// A host that misbehaves on purpose, byte for byte, on the real transport
// (PipeServer and ServerStream): it serves the host's well-known pipes and
// one client's three pipes, answers the client id and the handshake as the
// host does, and treats every other request as the test scripted it. Each
// connection the library makes gets a session of its own; scripted steps,
// pushed bytes and floods go to the latest session.
//
// Answers differ per method so that an answer handed to the wrong call shows:
// the device count is 7, the LED of a letter key is 42 for A up to 67 for Z.
// Use it together with PipeTestEnv (pipe_test_env.h), created first.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/pipe_test_env.h"
#include "transport/server/pipe_server.h"

namespace sdk::test {

constexpr std::int32_t kHostileProtocolVersion = 16;
constexpr std::int32_t kHostileDeviceCount = 7;
constexpr std::int32_t kHostileLedIdOfA = 42;

// The LED id the host gives for a letter key (either case).
std::int32_t hostileLedIdOf(char letter);
// The well-behaved answer to a request text (without its zero byte).
std::string hostileAnswer(const std::string& request);
// The method of a request text; "" when it has none.
std::string methodOf(const std::string& request);
// One frame exactly as it goes on the wire: length field, text, zero byte.
Buffer frameOf(const std::string& text);

// What the host does with one request.
enum class ReplyStep {
    Answer,        // the answer, one frame
    AnswerTwice,   // the answer twice, both frames in one write
    HugeLength,    // a length field just above 64 MiB, then the answer's frame
    CutShort,      // the first half of the answer's frame; the rest 5.5 s later
    Late,          // the answer 5.5 s later
    CloseReplies,  // closes the reply pipe instead of answering
    BigFrame,      // a length field of 60 MiB, 1 MiB of payload, then silence
};

enum class HostPipe { Replies, Callback };

constexpr std::uint32_t kBigFrameAnnounced = 60u * 1024u * 1024u;
constexpr std::size_t kBigFrameSent = 1024u * 1024u;

class HostileHost {
  public:
    explicit HostileHost(std::wstring clientPipeName = testPipeName("client"));
    ~HostileHost();  // stops serving, ends every wait and joins every thread
    HostileHost(const HostileHost&) = delete;
    HostileHost& operator=(const HostileHost&) = delete;

    // Serves all five pipes from now on; false if one cannot be served.
    bool start();

    // The next request of `method` gets `step`; steps for one method queue up.
    // Requests without a step get ReplyStep::Answer.
    void script(const std::string& method, ReplyStep step);
    // An unsolicited reply that the next session finds in its reply pipe
    // before the library can send anything: the client's "_callback" pipe is
    // held busy until the frame is written, and the library sends nothing
    // before it has opened all three pipes.
    void strayReplyOnConnect(const std::string& text);

    // Writes now, on the latest session; false when there is none or the
    // write failed.
    bool pushReply(const std::string& text);  // one unsolicited reply frame
    bool notify(const std::string& text);     // one notification frame
    // A length field of `announced` bytes and `sent` filler bytes of it, then
    // nothing more.
    bool announceFrame(HostPipe pipe, std::uint32_t announced, std::size_t sent);
    void closeReplies();

    // Notifications on the latest session's "_callback" pipe from a thread of
    // the host: text(0), text(1), ... at `perSecond` (0: as fast as the pipe
    // takes them, several frames to a write). A write waits as long as the
    // pipe is full.
    void startFlood(std::function<std::string(std::uint64_t)> text, int perSecond);
    // Asks the flood to stop; a write held up by a full pipe still finishes.
    void stopFlood();
    // Waits up to `timeoutMs` for the flood thread to end; false when it was
    // still held up by a full pipe (it is then cancelled and joined).
    bool joinFlood(int timeoutMs);
    // Notifications written whole so far.
    std::uint64_t floodWritten();

    // True once every scripted step has been carried out to its end.
    bool waitForScript(int timeoutMs);
    // True once session `index` (0 = first connection) saw its request pipe
    // closed by the library or fail.
    bool waitForSessionEnd(int index, int timeoutMs);
    int sessionCount();

  private:
    struct Session {
        std::shared_ptr<ServerStream> requests, replies, callback;
        bool ended = false;
        std::thread thread;
    };

    void acceptClients();
    bool openSession(const std::string& stray);
    void serve(Session& session);
    void carryOut(Session& session, ReplyStep step, const Buffer& frame);
    void flood(std::shared_ptr<ServerStream> stream, std::function<std::string(std::uint64_t)> text,
               int perSecond);
    std::shared_ptr<ServerStream> latest(HostPipe pipe);
    // Sleeps unless the host stops first; false when it stopped.
    bool pause(int ms);
    void stop();

    std::wstring clientPipeName;
    Buffer nameAnswer;
    Buffer filler;  // made once, so that writing it costs the process nothing
    std::unique_ptr<PipeServer> idServer, nameServer, replyServer, requestServer, callbackServer;
    std::thread acceptor;

    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::map<std::string, std::deque<ReplyStep>> steps;
    int stepsLeft = 0;  // scripted and not yet carried out to their end
    std::string strayOnConnect;
    std::vector<std::unique_ptr<Session>> sessions;

    std::thread floodThread;
    std::shared_ptr<ServerStream> floodStream;
    bool floodStop = false;
    bool floodEnded = false;
    std::uint64_t floodCount = 0;
};

}  // namespace sdk::test
