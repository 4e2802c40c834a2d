// What every application-side benchmark shares: a private pipe folder, the
// responder, the library's connection (handshake done) and the raw client's.
#pragma once

#include <string>

#include "bench/raw_client.h"
#include "bench/responder.h"
#include "bench/wire_texts.h"

namespace sdk::bench {

class BenchHost {
  public:
    BenchHost() = default;
    ~BenchHost();  // stops the responder and removes the folder
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    // Empty on success, else what failed.
    std::string start();

    // Sets the reply, lets the library send one request through `send`, and
    // returns that request's frame; empty when none came.
    template <typename Send>
    Frame libraryFrame(const std::string& replyJson, Send&& send) {
        responder.setReply(payloadOf(replyJson));
        responder.captureNextLibraryFrame();
        send();
        return responder.takeCaptured();
    }

    Responder responder;
    RawClient raw;

  private:
    std::string folder;
};

}  // namespace sdk::bench
