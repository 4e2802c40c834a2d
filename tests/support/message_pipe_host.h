// Windows only (win/message_pipe_host.cpp): a host whose five pipes are
// message-mode named pipes made with raw Win32, which reads every frame as a
// host written against that mode might: one ReadFile of exactly the 4-byte
// length field, then the payload. It answers as HostileHost answers
// (hostile_host.h), writing each frame in one WriteFile or in two.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace sdk::test {

class MessagePipeHost {
  public:
    // How the host's own ends read: PIPE_READMODE_MESSAGE or _BYTE.
    enum class ReadMode { Message, Byte };
    // How a frame goes out: one WriteFile, or the length field then the
    // payload (two messages).
    enum class WriteStyle { OneWrite, TwoWrites };

    MessagePipeHost(ReadMode readMode, WriteStyle writeStyle);
    ~MessagePipeHost();  // ends every wait and joins the host's thread
    MessagePipeHost(const MessagePipeHost&) = delete;
    MessagePipeHost& operator=(const MessagePipeHost&) = delete;

    // Creates the five pipes and starts serving; false if one cannot be made.
    bool start();

    // Every payload read, without its zero byte: the client id, then the
    // requests.
    std::vector<std::string> received();
    // The first transfer that failed, e.g. "ReadFile of the length field:
    // error 234"; "" while none has. The host closes every pipe after it.
    std::string failure();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace sdk::test
