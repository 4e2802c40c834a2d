#include "hostsim/client_id_service.h"

#include <algorithm>
#include <vector>

#include "transport/result_codes.h"

namespace sdk::hostsim {
namespace {

// Short, so that expiry runs often even when nobody connects.
constexpr int kAcceptSliceMs = 250;
constexpr int kExchangeTimeoutMs = 5000;
// How much sooner than its "_in" a client's "_out" may have been accepted:
// the two pipes have accept threads of their own.
constexpr auto kPairSlack = std::chrono::milliseconds(100);
// How long an "_in" waits for an "_out" that came after it before it takes
// an earlier one.
constexpr auto kLateOutWait = std::chrono::milliseconds(200);

std::string narrow(const std::wstring& wide) {
    std::string text;
    for (wchar_t c : wide)
        text.push_back(static_cast<char>(c));
    return text;
}

}  // namespace

bool ClientIdService::start(const std::wstring& baseName, Hooks hooks) {
    hooks_ = std::move(hooks);
    stopping_ = false;
    inServer_ = PipeServer::listen(baseName + L"_in", PipeDirection::ServerReads);
    outServer_ = PipeServer::listen(baseName + L"_out", PipeDirection::ServerWrites);
    if (!inServer_ || !outServer_) {
        inServer_.reset();
        outServer_.reset();
        return false;
    }
    inThread_ = std::thread([this] { acceptLoop(*inServer_, true); });
    outThread_ = std::thread([this] { acceptLoop(*outServer_, false); });
    return true;
}

void ClientIdService::acceptLoop(PipeServer& server, bool isIn) {
    Clock::time_point stoppedListening = Clock::now();
    while (!stopping_) {
        std::uint32_t processId = 0;
        std::int32_t result = 0;
        const Clock::time_point called = Clock::now();
        std::shared_ptr<ServerStream> stream = server.accept(kAcceptSliceMs, &processId, &result);
        const Clock::time_point returned = Clock::now();
        // A connection that was there at once may have waited since the
        // last accept returned, through a back-off too: an "_in" counts from
        // its earliest possible arrival, so that its "_out" still pairs.
        const Clock::time_point arrived =
            isIn && returned - called < std::chrono::milliseconds(2) ? stoppedListening : returned;
        stoppedListening = returned;
        expire();
        if (stopping_)
            break;
        if (stream) {
            admit(std::move(stream), processId, isIn, arrived);
        } else if (result != kErrorIoPending) {
            backOff();
        }
    }
}

void ClientIdService::admit(std::shared_ptr<ServerStream> stream, std::uint32_t processId,
                            bool isIn, Clock::time_point since) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::list<Half>& halves = isIn ? ins_ : outs_;
        halves.push_back(Half{processId, stream, since});
        trim(halves, processId);
    }
    if (isIn) {
        exchanges_.spawn([this, stream, processId, since] {
            exchange(stream, processId, since);
            forget(stream);
        });
    } else {
        changed_.notify_all();
    }
}

void ClientIdService::trim(std::list<Half>& halves, std::uint32_t processId) {
    const auto tooOld = Clock::now() - std::chrono::milliseconds(limits_.halfExpiryMs);
    std::size_t total = 0, ofProcess = 0;
    for (auto it = halves.begin(); it != halves.end();) {
        if (it->claimed) {
            ++it;
            continue;
        }
        if (it->since < tooOld) {
            it->stream->cancel();
            ++counts_.expired;
            it = halves.erase(it);
            continue;
        }
        ++total;
        if (it->processId == processId)
            ++ofProcess;
        ++it;
    }
    // Oldest first: the newest half is most likely a client still at work.
    for (auto it = halves.begin(); it != halves.end() && (total > limits_.halvesTotal ||
                                                          ofProcess > limits_.halvesPerProcess);) {
        const bool ours = it->processId == processId;
        if (it->claimed || (total <= limits_.halvesTotal && !ours)) {
            ++it;
            continue;
        }
        it->stream->cancel();
        ++counts_.displaced;
        --total;
        if (ours)
            --ofProcess;
        it = halves.erase(it);
    }
}

// A cancelled "_in" ends its exchange thread, which closes it; an "_out"
// has no thread, so dropping it from the list closes it.
void ClientIdService::expire() {
    std::lock_guard<std::mutex> lock(mutex_);
    trim(ins_, 0);
    trim(outs_, 0);
}

void ClientIdService::backOff() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++counts_.acceptFailures;
    changed_.wait_for(lock, std::chrono::milliseconds(limits_.acceptBackOffMs),
                      [&] { return stopping_.load(); });
    // Whatever is short (descriptors, memory), the oldest waiting halves are
    // the cheapest to give back.
    for (std::list<Half>* halves : {&outs_, &ins_}) {
        const std::size_t drop = std::max<std::size_t>(1, halves->size() / 4);
        std::size_t dropped = 0;
        for (auto it = halves->begin(); it != halves->end() && dropped < drop;) {
            if (it->claimed) {
                ++it;
                continue;
            }
            it->stream->cancel();
            ++counts_.displaced;
            ++dropped;
            it = halves->erase(it);
        }
    }
}

void ClientIdService::forget(const std::shared_ptr<ServerStream>& stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::list<Half>* halves : {&ins_, &outs_}) {
        halves->remove_if([&](const Half& half) { return half.stream == stream; });
    }
}

// Clients of one process are told apart by arrival order only: first the
// oldest "_out" that came after the "_in" (a client opens "_in" first).
// Under load the "_in" may have waited in the backlog while its "_out" was
// taken at once; when none comes after it for a moment, the newest earlier
// one is the likeliest.
std::shared_ptr<ServerStream> ClientIdService::takeOut(std::uint32_t processId,
                                                       Clock::time_point inSince, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    const Clock::time_point asked = Clock::now();
    std::shared_ptr<ServerStream> found;
    auto pick = [&] {
        if (stopping_)
            return true;
        Half* newestEarlier = nullptr;
        for (Half& half : outs_) {
            if (half.claimed ||
                !(half.processId == processId || processId == 0 || half.processId == 0)) {
                continue;
            }
            if (half.since + kPairSlack >= inSince) {
                half.claimed = true;
                found = half.stream;
                return true;
            }
            newestEarlier = &half;
        }
        if (newestEarlier && Clock::now() - asked >= kLateOutWait) {
            newestEarlier->claimed = true;
            found = newestEarlier->stream;
            return true;
        }
        return false;
    };
    const auto deadline = asked + std::chrono::milliseconds(timeoutMs);
    while (!pick() && Clock::now() < deadline) {
        // Woken by a new "_out", or in time to fall back to an earlier one.
        changed_.wait_until(lock, std::min(deadline, Clock::now() + kLateOutWait));
    }
    return found;
}

int ClientIdService::readId(ServerStream& in, std::string& id) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(limits_.halfExpiryMs);
    auto left = [&] {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return static_cast<std::int32_t>(std::max<long long>(1, ms));
    };
    std::uint8_t field[4];
    int code = in.readRaw(field, sizeof field, left());
    if (code != 0)
        return code;
    const std::uint32_t length = std::uint32_t{field[0]} | std::uint32_t{field[1]} << 8 |
                                 std::uint32_t{field[2]} << 16 | std::uint32_t{field[3]} << 24;
    if (length > limits_.maxIdFrame) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_.oversizeIds;
        return kErrorInvalidData;
    }
    id.assign(length, '\0');
    code = in.readRaw(id.data(), id.size(), left());
    if (code != 0)
        return code;
    if (!id.empty() && id.back() == '\0')
        id.pop_back();
    return 0;
}

void ClientIdService::exchange(std::shared_ptr<ServerStream> in, std::uint32_t processId,
                               Clock::time_point inSince) {
    RecordedClientId record;
    if (readId(*in, record.clientId) != 0) {
        // Its "_out", if any, is too old for the next client of the process
        // to take, and expires.
        in->close();
        return;
    }
    {
        // From now on the session bound, not the half bound, applies.
        std::lock_guard<std::mutex> lock(mutex_);
        for (Half& half : ins_) {
            if (half.stream == in)
                half.claimed = true;
        }
    }
    record.peerProcessId = processId;

    const auto deadline = Clock::now() + std::chrono::milliseconds(limits_.halfExpiryMs);
    auto left = [&] {
        return static_cast<int>(std::max<long long>(
            1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                   .count()));
    };
    std::shared_ptr<ServerStream> out = takeOut(processId, inSince, left());
    if (!out) {
        in->close();
        return;
    }
    const std::optional<FaultRule> fault = hooks_.fault();
    std::shared_ptr<ClientSession> session;
    if (!fault)
        session = hooks_.prepare(record.clientId, processId);
    if (session)
        record.pipeName = narrow(session->pipeName());
    hooks_.record(record);

    if (fault && fault->kind == FaultKind::ClientIdSilent) {
        holdSilent(in);
    } else if (!session) {
        // No name: the single zero byte of an empty answer.
        out->write({0}, kExchangeTimeoutMs);
    } else {
        std::string answer = record.pipeName;
        answer.push_back('\0');
        const std::vector<uint8_t> bytes(answer.begin(), answer.end());
        // An "_out" whose client has hung up (one of the process that gave
        // up before its id) fails the write: the next one may be ours.
        while (out && out->write(bytes, kExchangeTimeoutMs) != 0) {
            out->close();
            forget(out);
            out = takeOut(processId, inSince, left());
        }
        if (out)
            session->acceptAndStart(kExchangeTimeoutMs);
    }
    if (out) {
        out->close();
        forget(out);
    }
    in->close();
}

// A timed-out read would mark the stream broken, so this waits without
// limit: the client hangs up after its own time-out, or stop() cancels.
void ClientIdService::holdSilent(const std::shared_ptr<ServerStream>& in) {
    std::vector<uint8_t> frame;
    while (!stopping_ && in->read(frame, -1) == 0) {
    }
}

ClientIdCounts ClientIdService::counts() {
    std::lock_guard<std::mutex> lock(mutex_);
    ClientIdCounts counts = counts_;
    auto unclaimed = [](const std::list<Half>& halves) {
        return static_cast<std::size_t>(std::count_if(
            halves.begin(), halves.end(), [](const Half& half) { return !half.claimed; }));
    };
    counts.waitingIn = unclaimed(ins_);
    counts.waitingOut = unclaimed(outs_);
    return counts;
}

void ClientIdService::cancel() {
    stopping_ = true;
    if (inServer_)
        inServer_->cancel();
    if (outServer_)
        outServer_->cancel();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::list<Half>* halves : {&ins_, &outs_}) {
            for (const Half& half : *halves)
                half.stream->cancel();
        }
    }
    changed_.notify_all();
}

void ClientIdService::stop() {
    cancel();
    if (inThread_.joinable())
        inThread_.join();
    if (outThread_.joinable())
        outThread_.join();
    exchanges_.joinAll();
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::list<Half>* halves : {&ins_, &outs_}) {
        for (const Half& half : *halves)
            half.stream->close();
        halves->clear();
    }
    inServer_.reset();
    outServer_.reset();
}

}  // namespace sdk::hostsim
