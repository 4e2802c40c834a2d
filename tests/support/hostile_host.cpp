/*
 * Plays the host's side of the pipes on its own threads, so that a test can spoil single replies.
 * The acceptor thread takes each client through the id exchange and its three pipes, then gives it
 * a Session whose thread reads requests and carries out the next step scripted for their method.
 * Floods run on a further thread. One mutex guards the scripts, the session list and the stop and
 * flood state, and pipe writes happen without it. Tests call start() first and script a step
 * before the request it is meant for.
 */
#include "support/hostile_host.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "json/json.h"
#include "transport/pipe_stream.h"
#include "transport/rpc_connection.h"

namespace sdk::test {

namespace {

constexpr std::int32_t kTimeoutMs = 5000;
// Past the library's 5000 ms read time-out.
constexpr int kLateMs = 5500;

// Lowest byte first: 258 becomes 2, 1, 0, 0.
Buffer lengthField(std::uint32_t length) {
    return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

bool writeAll(ServerStream& stream, const Buffer& bytes) {
    return stream.writeRaw(bytes.data(), bytes.size(), kTimeoutMs) == kResultSuccess;
}

}  // namespace

std::int32_t hostileLedIdOf(char letter) {
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // plain char can hold. 'c' gives 42 + 2 = 44, and anything but a letter gives 0.
    const int upper = std::toupper(static_cast<unsigned char>(letter));
    return upper >= 'A' && upper <= 'Z' ? kHostileLedIdOfA + (upper - 'A') : 0;
}

std::string methodOf(const std::string& request) {
    return Json::parse(request).get("method").asString();
}

std::string hostileAnswer(const std::string& request) {
    const Json parsed = Json::parse(request);
    const std::string method = parsed.get("method").asString();
    if (method == "HexluemHandshakeMethod") {
        return "{\"errorCode\":0,\"serverProtocolVersion\":" +
               std::to_string(kHostileProtocolVersion) + ",\"serverVersion\":\"hostile 1.0\"}";
    }
    if (method == "HexlumeGetDeviceCount") {
        return "{\"errorCode\":0,\"result\":" + std::to_string(kHostileDeviceCount) + "}";
    }
    if (method == "HexlumeGetLedIdForKeyName") {
        // The key arrives as a character code, not as text: 66, which is 'B', gives LED 43.
        const int key = parsed.get("params").get("keyName").asInt();
        return "{\"errorCode\":0,\"result\":" +
               std::to_string(hostileLedIdOf(static_cast<char>(key))) + "}";
    }
    if (method == "HexlumeRegisterKeypressCallback" ||
        method == "HexlumeSubscribeForEventsMethod" ||
        method == "HexlumeUnsubscribeFromEventsMethod") {
        return "{\"errorCode\":0}";
    }
    return "{\"errorCode\":0,\"result\":true}";
}

Buffer frameOf(const std::string& text) {
    // The length counts the zero byte but not the field itself: "{}" gives length 3 and a frame of
    // 7 bytes.
    Buffer frame = lengthField(static_cast<std::uint32_t>(text.size() + 1));
    frame.insert(frame.end(), text.begin(), text.end());
    frame.push_back(0);
    return frame;
}

HostileHost::HostileHost(std::wstring clientPipeName)
    : clientPipeName(std::move(clientPipeName)), filler(64 * 1024, ' ') {
    // Needs this->, because the parameter of the same name has been moved from. Each character is
    // cut to one byte, so the name must not hold any above 0xFF.
    for (const wchar_t c : this->clientPipeName) {
        nameAnswer.push_back(static_cast<std::uint8_t>(c));
    }
    nameAnswer.push_back(0);
}

HostileHost::~HostileHost() {
    stop();
}

bool HostileHost::start() {
    const std::wstring base = hostPipeBaseName();
    idServer = PipeServer::listen(base + L"_in", PipeDirection::ServerReads);
    nameServer = PipeServer::listen(base + L"_out", PipeDirection::ServerWrites);
    replyServer = PipeServer::listen(clientPipeName + L"_out", PipeDirection::ServerWrites);
    requestServer = PipeServer::listen(clientPipeName + L"_in", PipeDirection::ServerReads);
    // One waiting client at most, so that a placeholder can hold it busy.
    callbackServer =
        PipeServer::listen(clientPipeName + L"_callback", PipeDirection::ServerWrites, 1);
    // The acceptor starts only when all five servers exist, so it can use them without checking.
    // After a false return, stop() skips the ones that are null.
    if (!idServer || !nameServer || !replyServer || !requestServer || !callbackServer) {
        return false;
    }
    acceptor = std::thread(&HostileHost::acceptClients, this);
    return true;
}

// Cancels first and joins afterwards, because the threads may be blocked in a pipe call. The joins
// run without the mutex, which the threads need in order to finish. The acceptor is joined before
// the sessions because only it adds to the list, which can then be walked without a lock.
void HostileHost::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        floodStop = true;
        for (const auto& session : sessions) {
            for (auto* stream : {&session->requests, &session->replies, &session->callback}) {
                (*stream)->cancel();
            }
        }
    }
    changed.notify_all();
    for (auto* server : {&idServer, &nameServer, &replyServer, &requestServer, &callbackServer}) {
        if (*server) {
            (*server)->cancel();
        }
    }
    if (acceptor.joinable()) {
        acceptor.join();
    }
    joinFlood(0);
    for (const auto& session : sessions) {
        if (session->thread.joinable()) {
            session->thread.join();
        }
    }
}

void HostileHost::acceptClients() {
    for (;;) {
        std::string stray;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) {
                return;
            }
            // Swapped out, so one stray text goes to one connection attempt only.
            stray.swap(strayOnConnect);
        }
        if (!openSession(stray)) {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) {
                return;
            }
        }
    }
}

// The client id exchange, then the client's three pipes in the order the
// library opens them.
bool HostileHost::openSession(const std::string& stray) {
    // Once a client has come, each later step waits at most kTimeoutMs. One that gives up midway
    // yields false, and the acceptor goes on to the next.
    auto idIn = idServer->accept(0);
    auto nameOut = idIn ? nameServer->accept(kTimeoutMs) : nullptr;
    Buffer id;
    if (!nameOut || idIn->read(id, kTimeoutMs) != kResultSuccess) {
        return false;
    }
    // Taken before the client hears its pipe name, so that its own
    // "_callback" open has to wait until the stray reply is written.
    std::shared_ptr<IStream> placeholder;
    if (!stray.empty()) {
        placeholder = openInputStream(clientPipeName + L"_callback", 0);
    }
    if (nameOut->write(nameAnswer, kTimeoutMs) != kResultSuccess) {
        return false;
    }
    auto session = std::make_unique<Session>();
    session->replies = replyServer->accept(kTimeoutMs);
    session->requests = session->replies ? requestServer->accept(kTimeoutMs) : nullptr;
    if (!session->requests) {
        return false;
    }
    if (placeholder) {
        writeAll(*session->replies, frameOf(stray));
        // The returned stream is dropped at once, and the reset below closes the client end. Only
        // then is the single "_callback" place free for the library's own open, by which time the
        // stray frame has been written.
        callbackServer->accept(kTimeoutMs);  // the placeholder's own end
        placeholder.reset();
    }
    session->callback = callbackServer->accept(kTimeoutMs);
    if (!session->callback) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Checked under the same lock as the push: either stop() finds this session in the list and
    // cancels its streams, or the session is never added.
    if (stopping) {
        return false;
    }
    // The reference stays valid when the vector grows, since the vector holds pointers to the
    // sessions.
    Session& added = *session;
    sessions.push_back(std::move(session));
    added.thread = std::thread(&HostileHost::serve, this, std::ref(added));
    changed.notify_all();
    return true;
}

void HostileHost::serve(Session& session) {
    for (;;) {
        Buffer request;
        if (session.requests->read(request, 0) != kResultSuccess) {
            break;
        }
        // Drops the closing zero byte; an empty request has none to drop and gives "".
        const std::string text(request.begin(), request.end() - (request.empty() ? 0 : 1));
        const std::string method = methodOf(text);
        ReplyStep step = ReplyStep::Answer;
        bool scripted = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto queued = steps.find(method);
            if (queued != steps.end() && !queued->second.empty()) {
                step = queued->second.front();
                queued->second.pop_front();
                scripted = true;
            }
        }
        // Runs without the mutex, because a step may sleep in pause() or reach latest(), and both
        // lock it.
        carryOut(session, step, frameOf(hostileAnswer(text)));
        if (scripted) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Counted down only after the step is done, so waitForScript also covers the late
                // half of a CutShort reply.
                --stepsLeft;
            }
            changed.notify_all();
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        session.ended = true;
    }
    changed.notify_all();
}

void HostileHost::carryOut(Session& session, ReplyStep step, const Buffer& frame) {
    ServerStream& replies = *session.replies;
    switch (step) {
        case ReplyStep::Answer:
            writeAll(replies, frame);
            break;
        case ReplyStep::AnswerTwice: {
            Buffer twice = frame;
            twice.insert(twice.end(), frame.begin(), frame.end());
            writeAll(replies, twice);
            break;
        }
        case ReplyStep::HugeLength: {
            Buffer bytes = lengthField(kMaxFrameLength + 1);
            bytes.insert(bytes.end(), frame.begin(), frame.end());
            writeAll(replies, bytes);
            break;
        }
        case ReplyStep::CutShort: {
            // The answer {"errorCode":0} makes a frame of 20 bytes: the length field and 6
            // characters go out now, the other 10 bytes after the library's read time-out has
            // passed.
            const auto half = static_cast<std::ptrdiff_t>(frame.size() / 2);
            writeAll(replies, Buffer(frame.begin(), frame.begin() + half));
            if (pause(kLateMs)) {
                writeAll(replies, Buffer(frame.begin() + half, frame.end()));
            }
            break;
        }
        case ReplyStep::Late:
            if (pause(kLateMs)) {
                writeAll(replies, frame);
            }
            break;
        case ReplyStep::CloseReplies:
            replies.close();
            break;
        case ReplyStep::BigFrame:
            announceFrame(HostPipe::Replies, kBigFrameAnnounced, kBigFrameSent);
            break;
    }
}

// The wait gives true only when `stopping` is set, hence the negation. Other notifications on
// `changed` just test the condition again and do not shorten the sleep.
bool HostileHost::pause(int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return !changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
}

void HostileHost::script(const std::string& method, ReplyStep step) {
    std::lock_guard<std::mutex> lock(mutex);
    steps[method].push_back(step);
    // One count for all methods: a step whose method is never requested keeps waitForScript from
    // succeeding.
    ++stepsLeft;
}

void HostileHost::strayReplyOnConnect(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    strayOnConnect = text;
}

// Hands out a shared pointer, so callers can write after the mutex is released and the stream
// stays alive meanwhile. Locks the mutex itself, so it must not be called with it held.
std::shared_ptr<ServerStream> HostileHost::latest(HostPipe pipe) {
    std::lock_guard<std::mutex> lock(mutex);
    if (sessions.empty()) {
        return nullptr;
    }
    return pipe == HostPipe::Replies ? sessions.back()->replies : sessions.back()->callback;
}

bool HostileHost::pushReply(const std::string& text) {
    auto stream = latest(HostPipe::Replies);
    return stream && writeAll(*stream, frameOf(text));
}

bool HostileHost::notify(const std::string& text) {
    auto stream = latest(HostPipe::Callback);
    return stream && writeAll(*stream, frameOf(text));
}

bool HostileHost::announceFrame(HostPipe pipe, std::uint32_t announced, std::size_t sent) {
    auto stream = latest(pipe);
    if (!stream || !writeAll(*stream, lengthField(announced))) {
        return false;
    }
    // Sends the filler in pieces of at most 64 KiB: 100000 bytes go out as 65536 and then 34464.
    for (std::size_t left = sent; left > 0;) {
        const std::size_t piece = std::min(left, filler.size());
        if (stream->writeRaw(filler.data(), piece, kTimeoutMs) != kResultSuccess) {
            return false;
        }
        left -= piece;
    }
    return true;
}

void HostileHost::closeReplies() {
    if (auto stream = latest(HostPipe::Replies)) {
        stream->close();
    }
}

void HostileHost::startFlood(std::function<std::string(std::uint64_t)> text, int perSecond) {
    // Fetched before the lock below, since latest() takes the same mutex.
    auto stream = latest(HostPipe::Callback);
    std::lock_guard<std::mutex> lock(mutex);
    floodStream = stream;
    floodStop = false;
    floodEnded = false;
    floodCount = 0;
    // An earlier flood must have been joined by now: assigning to a std::thread that is still
    // joinable ends the program. The new thread's first lock waits until the fields above are set.
    floodThread = std::thread(&HostileHost::flood, this, stream, std::move(text), perSecond);
}

void HostileHost::flood(std::shared_ptr<ServerStream> stream,
                        std::function<std::string(std::uint64_t)> text, int perSecond) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // At full speed frames go out in writes of about 16 KiB, as a host with
    // a backlog would send them; at a rate, one frame per write.
    const std::size_t batchBytes = perSecond > 0 ? 1 : 16 * 1024;
    Buffer batch;
    std::uint64_t sequence = 0;
    // Without a session the stream is null, so the loop is skipped and the flood is reported as
    // ended at once.
    while (stream) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (floodStop) {
                break;
            }
        }
        if (perSecond > 0) {
            // Measured from the start rather than from the last frame, so a slow write does not
            // lower the rate for good. At 200 per second, frame 3 is due 15000 microseconds after
            // the start.
            std::this_thread::sleep_until(
                start + std::chrono::microseconds(sequence * 1000000 / perSecond));
        }
        batch.clear();
        std::uint64_t frames = 0;
        // With a batch size of 1 a single frame already ends the loop. `text` is called here on
        // the flood thread, without the mutex.
        while (batch.size() < batchBytes) {
            const Buffer frame = frameOf(text(sequence + frames++));
            batch.insert(batch.end(), frame.begin(), frame.end());
        }
        // No time-out: a full pipe holds the host back, as it would a real one.
        if (stream->writeRaw(batch.data(), batch.size(), 0) != kResultSuccess) {
            break;
        }
        // Moves on only after the whole batch is written, so floodWritten() leaves out a batch
        // that failed.
        sequence += frames;
        std::lock_guard<std::mutex> lock(mutex);
        floodCount = sequence;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        floodEnded = true;
    }
    changed.notify_all();
}

void HostileHost::stopFlood() {
    std::lock_guard<std::mutex> lock(mutex);
    floodStop = true;
}

// Does not ask the flood to stop, so call stopFlood() first; a flood still running at the time-out
// is cancelled. Returns true at once when there is no thread to join.
bool HostileHost::joinFlood(int timeoutMs) {
    if (!floodThread.joinable()) {
        return true;
    }
    bool ended;
    std::shared_ptr<ServerStream> stream;
    {
        std::unique_lock<std::mutex> lock(mutex);
        ended = changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return floodEnded; });
        stream = floodStream;
    }
    if (!ended && stream) {
        stream->cancel();
    }
    // Joined after the lock is released, because the flood needs the mutex to report its end.
    floodThread.join();
    return ended;
}

std::uint64_t HostileHost::floodWritten() {
    std::lock_guard<std::mutex> lock(mutex);
    return floodCount;
}

// True at once when nothing has been scripted.
bool HostileHost::waitForScript(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return stepsLeft == 0; });
}

bool HostileHost::waitForSessionEnd(int index, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // An index with no session yet counts as not ended, so a test may start waiting before the
        // library connects.
        return index < static_cast<int>(sessions.size()) && sessions[index]->ended;
    });
}

// Counts each session ever opened, ended ones included: none is removed from the list, which also
// keeps the indexes in order of connection.
int HostileHost::sessionCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(sessions.size());
}

}  // namespace sdk::test
