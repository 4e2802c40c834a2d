#include "hostsim/client_id_service.h"

#include <chrono>
#include <vector>

namespace sdk::hostsim {
namespace {

constexpr int kAcceptSliceMs = 500;
constexpr int kExchangeTimeoutMs = 5000;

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
    inThread_ = std::thread([this] { acceptIn(); });
    outThread_ = std::thread([this] { acceptOut(); });
    return true;
}

void ClientIdService::acceptIn() {
    while (!stopping_) {
        uint32_t processId = 0;
        std::shared_ptr<ServerStream> in = inServer_->accept(kAcceptSliceMs, &processId);
        if (!in || stopping_)
            continue;
        track(in, true);
        exchanges_.spawn([this, in, processId] {
            exchange(in, processId);
            track(in, false);
        });
    }
}

void ClientIdService::acceptOut() {
    while (!stopping_) {
        uint32_t processId = 0;
        std::shared_ptr<ServerStream> out = outServer_->accept(kAcceptSliceMs, &processId);
        if (!out || stopping_)
            continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pendingOuts_.push_back({processId, out});
            active_.insert(out);
        }
        changed_.notify_all();
    }
}

// Clients of one process are told apart by arrival order only.
std::shared_ptr<ServerStream> ClientIdService::takeOut(uint32_t processId, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::shared_ptr<ServerStream> found;
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        if (stopping_)
            return true;
        for (auto it = pendingOuts_.begin(); it != pendingOuts_.end(); ++it) {
            if (it->processId == processId || processId == 0 || it->processId == 0) {
                found = it->stream;
                pendingOuts_.erase(it);
                return true;
            }
        }
        return false;
    });
    return found;
}

void ClientIdService::dropOut(uint32_t processId) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = pendingOuts_.begin(); it != pendingOuts_.end(); ++it) {
        if (it->processId == processId) {
            it->stream->close();
            active_.erase(it->stream);
            pendingOuts_.erase(it);
            return;
        }
    }
}

void ClientIdService::exchange(std::shared_ptr<ServerStream> in, uint32_t processId) {
    std::vector<uint8_t> frame;
    if (in->read(frame, kExchangeTimeoutMs) != 0) {
        // The client gave up before it wrote its id: its "_out" would only
        // mislead the next client of that process.
        dropOut(processId);
        return;
    }
    RecordedClientId record;
    record.clientId.assign(frame.begin(), frame.end());
    if (!record.clientId.empty() && record.clientId.back() == '\0')
        record.clientId.pop_back();
    record.peerProcessId = processId;

    const std::shared_ptr<ServerStream> out = takeOut(processId, kExchangeTimeoutMs);
    if (!out)
        return;
    track(out, true);
    const std::optional<FaultRule> fault = hooks_.fault();
    std::shared_ptr<ClientSession> session;
    if (!fault)
        session = hooks_.prepare(record.clientId);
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
        if (out->write(std::vector<uint8_t>(answer.begin(), answer.end()), kExchangeTimeoutMs) ==
            0) {
            session->acceptAndStart(kExchangeTimeoutMs);
        }
    }
    out->close();
    in->close();
    track(out, false);
}

// A timed-out read would mark the stream broken, so this waits without
// limit: the client hangs up after its own time-out, or stop() cancels.
void ClientIdService::holdSilent(const std::shared_ptr<ServerStream>& in) {
    std::vector<uint8_t> frame;
    while (!stopping_ && in->read(frame, -1) == 0) {
    }
}

void ClientIdService::track(const std::shared_ptr<ServerStream>& stream, bool add) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (add) {
        active_.insert(stream);
    } else {
        active_.erase(stream);
    }
}

void ClientIdService::cancel() {
    stopping_ = true;
    if (inServer_)
        inServer_->cancel();
    if (outServer_)
        outServer_->cancel();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& stream : active_)
            stream->cancel();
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
    for (const auto& stream : active_)
        stream->close();
    active_.clear();
    pendingOuts_.clear();
    inServer_.reset();
    outServer_.reset();
}

}  // namespace sdk::hostsim
