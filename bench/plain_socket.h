// Unix domain stream sockets with nothing but blocking system calls, for the
// floor of the round-trip benchmarks: the responder and the raw client use
// these and no code of the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sdk::bench {

using Frame = std::vector<std::uint8_t>;

// A whole frame as it travels: the 4-byte little-endian length, then the
// payload.
Frame frameOf(const std::string& payload);

// A listening socket at `path` (its folders made, a stale socket replaced);
// -1 on failure.
int listenAt(const std::string& path);
// The next connection on `listener`, blocking; -1 once the listener is shut.
int acceptOne(int listener);
// A blocking connection to the socket at `path`; -1 on failure.
int connectTo(const std::string& path);

// Blocking read(2) until `size` bytes came; false at end of stream or error.
bool readAll(int fd, void* data, std::size_t size);
// Blocking write(2) until `size` bytes went; false on error.
bool writeAll(int fd, const void* data, std::size_t size);

// Reads one frame's length field and payload into `payload` (grown, never
// shrunk); the payload's length, or -1.
long readFrame(int fd, Frame& payload);

void closeSocket(int& fd);
// Wakes whoever blocks on `fd` (accept, read) without closing it.
void wakeSocket(int fd);

}  // namespace sdk::bench
