/*
 * Runs a simulated host: a client first asks the well-known pipes for an id, gets a session with
 * pipes of its own, and has its requests answered from one shared HostState. lifecycleMutex_ keeps
 * start() and stop() apart, while mutex_ guards the state, sessions, settings and observers; where
 * both are held, lifecycleMutex_ comes first. Listening, stopping sessions, sending and calling
 * observers happen without mutex_, on copies or shared pointers taken under it, because sessions
 * and observers call back into the host. state_ exists from a start until the stop that ends it,
 * and the methods that need it check for null.
 */
#include "hostsim/host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "hostsim/notification_text.h"
#include "hostsim/profile.h"
#include "hostsim/request_handler.h"
#include "transport/pipe_os.h"
#include "transport/rpc_connection.h"

namespace sdk::hostsim {
namespace {

// Requests after which a live view has something new to show.
bool changesLighting(const std::string& method) {
    return method == "HexlumeSetLedsColors" || method == "HexlumeSetLedsColorsFlushBuffer" ||
           method == "InternalAquireAccessMode" || method == "HexluemReleaseControlMethod" ||
           method == "HexlumeSetLayerPriority";
}

// Converts character by character without decoding, which suits plain ASCII such as the pipe names
// built here.
std::wstring widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

std::string makeInstanceTag() {
    std::random_device entropy;
    const auto now = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    // The clock alone fills the low 20 bits, and the random value is mixed in above them. Only 32
    // bits are kept, printed as 8 hex digits with leading zeros, which with the closing zero fill
    // the 9 bytes exactly.
    const unsigned long long mixed = (static_cast<unsigned long long>(entropy()) << 20) ^ now;
    char text[9];
    snprintf(text, sizeof text, "%08llx", mixed & 0xFFFFFFFFull);
    return text;
}

std::string narrow(const std::wstring& text) {
    std::string result;
    for (wchar_t c : text)
        result.push_back(static_cast<char>(c));
    return result;
}

bool anotherHostServes() {
    PipeEnd probe;
    const std::int32_t result =
        probe.openClient(wellKnownPipeBase() + L"_in", PipeAccess::Write, 0);
    // Busy counts as serving: the pipe exists, but no instance of it is free right now.
    return result == kResultSuccess || result == kErrorPipeBusy;
}

}  // namespace

std::wstring wellKnownPipeBase() {
    return sdk::hostPipeBaseName();
}

// The tag is made once per Host, so session pipe names keep it across restarts. The profile is not
// read before start().
Host::Host(HostSettings settings)
    : settings_(std::move(settings)), instanceTag_(makeInstanceTag()) {}

Host::~Host() {
    stop();
}

bool Host::start() {
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
    // Under the lifecycle lock a non-null clientIds_ means the host is already up, so a second
    // start() changes nothing and succeeds.
    if (clientIds_)
        return true;
    // A copy, so the profile can be loaded without holding mutex_.
    HostSettings settings = this->settings();
    DeviceModel model;
    std::vector<std::string> warnings;
    if (settings.profilePath.empty()) {
        model = defaultDeviceModel();
    } else {
        ProfileResult loaded = loadProfileFile(settings.profilePath, settings.lenientProfile);
        if (!loaded.model) {
            std::lock_guard<std::mutex> lock(mutex_);
            lastError_ = loaded.error;
            return false;
        }
        model = std::move(*loaded.model);
        warnings = std::move(loaded.warnings);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The state must be in place before the client id service starts, because prepareSession
        // refuses clients while there is none. Each failure further down therefore has to reset
        // it, or isRunning() would report true after a failed start.
        state_ = std::make_unique<HostState>(settings, std::move(model));
        sessionsSinceStart_ = 0;
        refusedSessions_ = 0;
        stopping_ = false;
        lastError_.clear();
        profileWarnings_ = std::move(warnings);
    }
    // Listening would take the name over (POSIX) or add instances to the
    // other host's (Windows): refuse instead, while someone answers.
    if (anotherHostServes()) {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.reset();
        lastError_ = "another host already serves " + narrow(wellKnownPipeBase()) + "_in";
        return false;
    }
    // Said now and plainly: a failing listener later could only guess why.
    const std::wstring longestSessionPipe =
        L"\\\\.\\pipe\\Auravane\\hostsim-" + widen(instanceTag_) + L"-2147483647_callback";
    // The session name tried here ends in the largest int, so no client number can produce a
    // longer one.
    for (const std::wstring& name : {wellKnownPipeBase() + L"_out", longestSessionPipe}) {
        const std::string problem = pipeFolderProblem(name);
        if (!problem.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            state_.reset();
            lastError_ = "cannot serve " + narrow(name) + ": " + problem;
            return false;
        }
    }
    auto clientIds = std::make_unique<ClientIdService>();
    ClientIdService::Hooks hooks;
    // The hooks capture this, so the service must be stopped before the Host is gone; the
    // destructor sees to that through stop().
    hooks.fault = [this] { return faults_.takeForClientId(); };
    hooks.record = [this](RecordedClientId record) { log_.addClientId(std::move(record)); };
    hooks.prepare = [this](const std::string& clientId, std::uint32_t processId) {
        return prepareSession(clientId, processId);
    };
    if (!clientIds->start(wellKnownPipeBase(), std::move(hooks))) {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.reset();
        lastError_ = "cannot serve the well-known pipes " + narrow(wellKnownPipeBase()) +
                     "_in/_out (is another host running?)";
        return false;
    }
    clientIds_ = std::move(clientIds);
    // The observer runs with lifecycleMutex_ still held here, so it must not call start(), stop()
    // or connectionCounts().
    changed();
    return true;
}

void Host::stop() {
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
    if (!clientIds_)
        return;
    std::map<int, std::shared_ptr<ClientSession>> sessions;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Flag and copy are made under one lock: a session being prepared is either already in the
        // copy or finds stopping_ set and is refused, so none is missed.
        stopping_ = true;
        sessions = sessions_;
    }
    // Cancel first, so an exchange waiting on a new session's pipes ends now.
    for (auto& entry : sessions)
        entry.second->cancel();
    // Stopped before the sessions, so that no new one can appear meanwhile. mutex_ is free, since
    // an exchange may still be inside prepareSession and need it.
    clientIds_->stop();
    clientIds_.reset();
    // Done without mutex_, which a session needs to get through answer() or requestsEnded().
    for (auto& entry : sessions)
        entry.second->stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sessions_.clear();
        sessionProcesses_.clear();
        // Dropped last, so requests still running during the stop find a state to work on.
        state_.reset();
    }
    sessionsChanged_.notify_all();
    changed();
}

// A downMs of 0 or less skips the pause. The lifecycle lock is free during the pause, so another
// thread may start the host first; the start() here then just returns true.
bool Host::restart(int downMs) {
    stop();
    if (downMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(downMs));
    return start();
}

bool Host::isRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ != nullptr;
}

std::string Host::lastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

std::vector<std::string> Host::profileWarnings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return profileWarnings_;
}

void Host::setSettings(const HostSettings& settings) {
    // Session limits are read from here for each new client and apply at once; the profile path
    // takes effect with the next start().
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = settings;
}

HostSettings Host::settings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

void Host::setStateObserver(std::function<void()> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

void Host::setNotificationObserver(std::function<void(const std::string&, int)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    notificationObserver_ = std::move(observer);
}

void Host::changed() {
    std::function<void()> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied so that it runs without mutex_ and may itself call methods such as clients() or
        // litColor(), which lock it.
        observer = observer_;
    }
    if (observer)
        observer();
}

std::shared_ptr<ClientSession> Host::prepareSession(const std::string&, std::uint32_t processId) {
    // Finished sessions go first, so that they do not count against the limits below.
    reapSessions();
    std::shared_ptr<ClientSession> session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || !state_)
            return nullptr;
        size_t ofProcess = 0;
        // A processId of 0 is never counted, so such clients meet only the overall limit. In the
        // test below, a negative limit is raised to 0 and admits nobody, instead of turning into a
        // huge size_t.
        for (const auto& entry : sessionProcesses_)
            ofProcess += processId != 0 && entry.second == processId;
        // One process that opens sessions without end must not shut out
        // the clients of every other.
        if (sessions_.size() >= static_cast<size_t>(std::max(0, settings_.maxSessions)) ||
            ofProcess >= static_cast<size_t>(std::max(0, settings_.maxSessionsPerProcess))) {
            ++refusedSessions_;
            return nullptr;
        }
        // start() does not reset the number, so a restarted host does not reuse the pipe names of
        // earlier sessions.
        const int client = nextClient_++;
        const std::string name =
            "\\\\.\\pipe\\Auravane\\hostsim-" + instanceTag_ + "-" + std::to_string(client);
        ISessionHost& owner = *this;
        session = std::make_shared<ClientSession>(client, widen(name), owner);
        // Listed before it listens, so that stop() can find and cancel it while it waits; if
        // listening fails, both entries are taken out again.
        sessions_[client] = session;
        sessionProcesses_[client] = processId;
    }
    if (!session->listen()) {
        std::lock_guard<std::mutex> lock(mutex_);
        sessions_.erase(session->client());
        sessionProcesses_.erase(session->client());
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counts sessions that got as far as listening and never goes down when they end;
        // waitForClients() relies on that.
        ++sessionsSinceStart_;
    }
    sessionsChanged_.notify_all();
    return session;
}

void Host::reapSessions() {
    std::vector<std::shared_ptr<ClientSession>> finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (it->second->finished()) {
                // This second shared pointer keeps the session alive past the erase, so it can be
                // stopped once the lock is released.
                finished.push_back(it->second);
                // Must come before the next line, as it->first is gone once the session is erased.
                sessionProcesses_.erase(it->first);
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& session : finished)
        session->stop();
}

std::string Host::answer(ClientSession& session, const std::string& requestText,
                         std::string& method) {
    // Parsing needs no shared state, so it stays outside the lock.
    ParsedRequest parsed = parseRequest(requestText);
    method = parsed.method;
    RecordedRequest record;
    record.client = session.client();
    record.text = requestText;
    record.method = parsed.method;
    record.hasParams = parsed.hasParams;
    if (parsed.hasParams)
        record.params = parsed.params.toString();
    sdk::Json reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_) {
            // The lock is held for the whole request, so requests of different clients take effect
            // one after another. Code called from here must not call Host methods that lock
            // mutex_.
            reply = handleRequest(parsed, *state_, session.info());
        } else {
            reply["errorCode"] = sdk::Json(kErrRefused);
        }
    }
    // Recorded after the request took effect, so a test that waits for it
    // sees its outcome too.
    log_.add(std::move(record));
    // Judged by the method name alone, so a refused write calls the observer too.
    if (changesLighting(method))
        changed();
    return replyPayload(reply);
}

std::optional<FaultRule> Host::replyFault(int client, const std::string& method) {
    return faults_.takeForReply(client, method);
}

void Host::requestsEnded(int client) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Takes the client out of the lighting only; its session stays listed until reapSessions()
        // or stop() removes it.
        if (state_)
            state_->lighting().removeClient(client);
    }
    changed();
}

int Host::broadcast(const std::string& text) {
    std::vector<std::shared_ptr<ClientSession>> targets;
    std::function<void(const std::string&, int)> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        observer = notificationObserver_;
        for (auto& entry : sessions_) {
            // Sessions are chosen under the lock but notified after it. The shared pointers keep
            // them alive even if stop() clears the list in between.
            if (entry.second->info().wantsNotifications() && entry.second->callbackOpen()) {
                targets.push_back(entry.second);
            }
        }
    }
    for (auto& session : targets)
        session->notify(text);
    // Called even when no session was chosen, with a count of 0. The count tells how many sessions
    // were sent to, not how many received the text.
    if (observer)
        observer(text, static_cast<int>(targets.size()));
    return static_cast<int>(targets.size());
}

// Returns -1 when the host is stopped or no plugged device has the key, and otherwise the number
// of sessions notified, which may be 0.
int Host::sendKey(const std::string& keyName, bool pressed, int profileDevice) {
    std::string deviceId;
    int vendorKey = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!state_)
            return -1;
        const auto& devices = state_->model().devices;
        for (size_t i = 0; i < devices.size(); ++i) {
            // A negative profileDevice searches all devices in profile order, and the first
            // plugged one with the key wins.
            if (profileDevice >= 0 && static_cast<size_t>(profileDevice) != i)
                continue;
            if (!state_->isPlugged(static_cast<int>(i)))
                continue;
            if (const Led* key = devices[i].findKey(keyName)) {
                deviceId = devices[i].deviceId;
                vendorKey = key->vendorKey;
                break;
            }
        }
        if (deviceId.empty() && vendorKey == 0)
            return -1;
    }
    return broadcast(keyNotification(deviceId, vendorKey, pressed));
}

// The code is not looked up in the profile, so any number can be sent. The device only supplies
// the id in the notification: the one asked for if it is plugged, or with a negative profileDevice
// the first plugged keyboard.
int Host::sendKeyCode(int vendorKey, bool pressed, int profileDevice) {
    std::string deviceId;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!state_)
            return -1;
        const auto& devices = state_->model().devices;
        int chosen = -1;
        if (profileDevice >= 0) {
            if (state_->isPlugged(profileDevice))
                chosen = profileDevice;
        } else {
            for (size_t i = 0; i < devices.size() && chosen < 0; ++i) {
                if (devices[i].type == DeviceTypeKeyboard &&
                    state_->isPlugged(static_cast<int>(i))) {
                    chosen = static_cast<int>(i);
                }
            }
        }
        if (chosen < 0)
            return -1;
        deviceId = devices[chosen].deviceId;
    }
    return broadcast(keyNotification(deviceId, vendorKey, pressed));
}

int Host::sendNotification(const std::string& text) {
    return broadcast(text);
}

bool Host::setPlugged(int profileDevice, bool plugged) {
    std::string deviceId;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The range is checked before the index is used. Asking for the state a device already has
        // returns false and sends nothing.
        if (!state_ || profileDevice < 0 ||
            static_cast<size_t>(profileDevice) >= state_->model().devices.size() ||
            state_->isPlugged(profileDevice) == plugged) {
            return false;
        }
        state_->setPlugged(profileDevice, plugged);
        deviceId = state_->model().devices[profileDevice].deviceId;
    }
    // broadcast() locks mutex_ itself, so it must be called after the block above has released it.
    // By then the new state is in place for clients that query it on hearing the news.
    broadcast(deviceNotification(deviceId, plugged));
    changed();
    return true;
}

bool Host::unplug(int profileDevice) {
    return setPlugged(profileDevice, false);
}

bool Host::plug(int profileDevice) {
    return setPlugged(profileDevice, true);
}

bool Host::closeClientPipes(int client) {
    std::shared_ptr<ClientSession> session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sessions_.find(client);
        if (it == sessions_.end() || !it->second->requestsOpen())
            return false;
        // Only the pointer is fetched under the lock. Closing ends the client's requests, and
        // requestsEnded() needs mutex_.
        session = it->second;
    }
    session->closeRequestPipes();
    return true;
}

bool Host::closeClientCallback(int client) {
    std::shared_ptr<ClientSession> session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sessions_.find(client);
        if (it == sessions_.end() || !it->second->callbackOpen())
            return false;
        session = it->second;
    }
    // Only the callback pipe is closed here; the client's request pipes stay as they are.
    session->closeCallback();
    return true;
}

Rgb Host::litColor(int ledId) const {
    return litLed(ledId).color;
}

LitLed Host::litLed(int ledId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unknown LED and a stopped host both give a default LitLed. Color and owner are read under
    // one lock, so they belong together.
    if (!state_ || state_->deviceOfLed(ledId) == nullptr)
        return LitLed{};
    return LitLed{state_->lighting().lit(ledId), state_->lighting().owner(ledId)};
}

std::vector<ClientStatus> Host::clients() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ClientStatus> result;
    // Finished sessions show up too until they are reaped, with whatever pipe state they report.
    for (const auto& [client, session] : sessions_) {
        ClientStatus status;
        status.client = client;
        auto process = sessionProcesses_.find(client);
        status.processId = process == sessionProcesses_.end() ? 0 : process->second;
        status.pipeName = narrow(session->pipeName());
        status.requestsOpen = session->requestsOpen();
        status.callbackOpen = session->callbackOpen();
        status.keypressRegistered = session->info().keypressRegistered;
        status.subscribed = session->info().subscribed;
        if (state_) {
            status.layerPriority = state_->lighting().priority(client);
            status.holdsControl = state_->lighting().controlHolder() == client;
        }
        result.push_back(status);
    }
    return result;
}

ConnectionCounts Host::connectionCounts() const {
    ConnectionCounts counts;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        counts.sessions = sessions_.size();
        counts.maxSessions = settings_.maxSessions;
        counts.refusedSessions = refusedSessions_;
    }
    // Taken only after mutex_ is released. start() and stop() lock in the opposite order, so
    // waiting for this one with mutex_ held could deadlock.
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
    if (clientIds_)
        counts.clientIds = clientIds_->counts();
    return counts;
}

bool Host::waitForClients(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts sessions since the last start(), ended ones included: with count 2 it succeeds even
    // if the first client has already left. Returns false on timeout; the wait releases mutex_, so
    // sessions can be added meanwhile.
    return sessionsChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return sessionsSinceStart_ >= count; });
}

bool Host::isPlugged(int profileDevice) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ && state_->isPlugged(profileDevice);
}

DeviceModel Host::model() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so the caller can use it without the lock and after a stop; a stopped host
    // gives a model without devices.
    return state_ ? state_->model() : DeviceModel{};
}

}  // namespace sdk::hostsim
