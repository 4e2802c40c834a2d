// Every request a host received, in arrival order, so tests can assert what
// a client sent.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sdk::hostsim {

struct RecordedRequest {
    int client = 0;
    // The request's text as received, without its terminating zero byte.
    std::string text;
    // "" when the text is not a JSON object with a string "method".
    std::string method;
    bool hasParams = false;
    // The "params" member written back as compact JSON; "" when absent.
    std::string params;
};

struct RecordedClientId {
    // The client id without its terminating zero byte.
    std::string clientId;
    uint32_t peerProcessId = 0;
    // The pipe name handed out; "" when none was.
    std::string pipeName;
};

class RequestLog {
  public:
    // Called for each record as it is added, on the adding thread and
    // without the log's lock held. Set before the host starts.
    void setRequestListener(std::function<void(const RecordedRequest&)> listener);
    void setClientIdListener(std::function<void(const RecordedClientId&)> listener);

    void add(RecordedRequest request);
    void addClientId(RecordedClientId record);
    void clear();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsOf(const std::string& method) const;
    std::vector<RecordedClientId> clientIds() const;
    // The last `count` requests; `total` is how many were ever added, clear()
    // or not, so that a reader can tell which of them it has not seen.
    std::vector<RecordedRequest> tail(size_t count, std::uint64_t& total) const;

    // True once at least `count` requests are recorded; false after
    // `timeoutMs` without.
    bool waitForRequests(size_t count, int timeoutMs) const;
    bool waitForClientIds(size_t count, int timeoutMs) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedRequest> requests_;
    std::uint64_t added_ = 0;
    std::vector<RecordedClientId> clientIds_;
    std::function<void(const RecordedRequest&)> requestListener_;
    std::function<void(const RecordedClientId&)> clientIdListener_;
};

}  // namespace sdk::hostsim
