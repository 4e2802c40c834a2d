// An in-memory pipe namespace that links in place of the OS backend of
// transport/pipe_os.h, so the real streams, framing and connection run on
// bytes a test chose. A client end opened for reading gets its own copy of
// the name's bytes and then finds the peer gone (109), as a host that wrote
// them and hung up; an end opened for writing appends to the name's sink.
// Names that were never given do not exist (2). Servers cannot listen here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sdk::fuzz {

using Bytes = std::vector<std::uint8_t>;

// Creates or replaces the name with these bytes to read and an empty sink.
void setPipeBytes(const std::wstring& name, Bytes bytes);
// What client ends have written to the name so far.
Bytes pipeSink(const std::wstring& name);
// Forgets every name.
void clearPipes();

}  // namespace sdk::fuzz
