/*
 * Keeps an ordered list of fault rules behind a mutex and hands out a copy of the first one that
 * fits a reply or a client id. Both public take functions go through one private search, which
 * also uses up the rule's count, so matching and counting happen under a single lock.
 */
#include "hostsim/fault_plan.h"

namespace sdk::hostsim {
namespace {

struct KindName {
    FaultKind kind;
    const char* name;
};

constexpr KindName kKindNames[] = {
    {FaultKind::Delay, "delay"},
    {FaultKind::Drop, "drop"},
    {FaultKind::NonJson, "nonjson"},
    {FaultKind::EmptyPayload, "empty"},
    {FaultKind::ZeroByteOnly, "zerobyte"},
    {FaultKind::HugeLength, "hugelength"},
    {FaultKind::ClosePipes, "closepipes"},
    {FaultKind::CloseCallback, "closecallback"},
    {FaultKind::ClientIdZeroByte, "clientid-zerobyte"},
    {FaultKind::ClientIdSilent, "clientid-silent"},
};

}  // namespace

bool isClientIdFault(FaultKind kind) {
    return kind == FaultKind::ClientIdZeroByte || kind == FaultKind::ClientIdSilent;
}

const char* faultKindName(FaultKind kind) {
    for (const KindName& entry : kKindNames) {
        if (entry.kind == kind)
            return entry.name;
    }
    return "?";
}

std::optional<FaultKind> faultKindFromName(const std::string& name) {
    for (const KindName& entry : kKindNames) {
        if (name == entry.name)
            return entry.kind;
    }
    return std::nullopt;
}

void FaultPlan::add(const FaultRule& rule) {
    // take() counts down positive counts only, so a stored rule with count 0 would fire for good.
    if (rule.count == 0)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back(rule);
}

void FaultPlan::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.clear();
}

std::vector<FaultRule> FaultPlan::rules() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rules_;
}

std::optional<FaultRule> FaultPlan::takeForReply(int client, const std::string& method) {
    return take(false, client, method);
}

std::optional<FaultRule> FaultPlan::takeForClientId() {
    return take(true, 0, {});
}

std::optional<FaultRule> FaultPlan::take(bool clientId, int client, const std::string& method) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        // Both fault families share the list; a rule of the other family is passed over and keeps
        // its count.
        if (isClientIdFault(it->kind) != clientId)
            continue;
        if (!clientId) {
            if (it->client != 0 && it->client != client)
                continue;
            if (!it->method.empty() && it->method != method)
                continue;
        }
        // Copied before the countdown and the erase, which invalidates the iterator. A rule with
        // count 2 is returned showing 2 and stays with 1; the next match returns it showing 1 and
        // removes it. A negative count is never touched.
        FaultRule fired = *it;
        if (it->count > 0 && --it->count == 0)
            rules_.erase(it);
        return fired;
    }
    return std::nullopt;
}

}  // namespace sdk::hostsim
