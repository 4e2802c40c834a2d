// Faults a host injects on purpose, per client, per method, for a number of
// replies or for good.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sdk::hostsim {

enum class FaultKind {
    // Reply faults, matched against each request a session answers.
    Delay,          // send the reply `delayMs` late
    Drop,           // send no reply
    NonJson,        // reply with text that is not JSON
    EmptyPayload,   // reply with a frame of length 0
    ZeroByteOnly,   // reply with the terminating zero byte alone
    HugeLength,     // send a bare length field of 0xFFFFFFF0
    ClosePipes,     // close the session's request and reply pipes instead of replying
    CloseCallback,  // close the session's "_callback" pipe, then reply normally
    // Client-id faults, matched against each client id on the well-known pipes.
    ClientIdZeroByte,  // answer with a single zero byte
    ClientIdSilent,    // never answer
};

// -1 in `count`: for good.
constexpr int kForever = -1;

struct FaultRule {
    FaultKind kind = FaultKind::Drop;
    int delayMs = 0;
    int client = 0;      // 0: any client
    std::string method;  // empty: any method
    int count = 1;
};

bool isClientIdFault(FaultKind kind);
const char* faultKindName(FaultKind kind);
std::optional<FaultKind> faultKindFromName(const std::string& name);

// Thread-safe. The first rule that matches fires and uses up one of its count.
class FaultPlan {
  public:
    void add(const FaultRule& rule);
    void clear();
    std::vector<FaultRule> rules() const;

    std::optional<FaultRule> takeForReply(int client, const std::string& method);
    std::optional<FaultRule> takeForClientId();

  private:
    std::optional<FaultRule> take(bool clientId, int client, const std::string& method);

    mutable std::mutex mutex_;
    std::vector<FaultRule> rules_;
};

}  // namespace sdk::hostsim
