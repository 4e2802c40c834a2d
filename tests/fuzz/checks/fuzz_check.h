// The checks behind the fuzz targets. Each takes one input and answers ""
// when the code under test behaved, else what went wrong. The fuzzers abort
// on an answer; the corpus replay test reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sdk::fuzz {

using Check = std::string (*)(const std::uint8_t* data, std::size_t size);

// The color-list text: the decoder against a stream-extraction reference,
// encode/decode round trips and the color-array check against a plain one.
std::string checkColorList(const std::uint8_t* data, std::size_t size);

// The input as the bytes a host wrote on a pipe and then hung up: frames
// read by a stream, replies taken by `call`, notifications delivered to a
// handler and the answer to a client id must all match the frames in it.
std::string checkFrames(const std::uint8_t* data, std::size_t size);

// The input as a notification text, delivered to two key-press callbacks
// and an event callback.
std::string checkNotification(const std::uint8_t* data, std::size_t size);

// The first byte picks an export family, the rest is the host's reply to
// it; what the export returns and stores must follow from the reply.
std::string checkReply(const std::uint8_t* data, std::size_t size);

// The input as a reply text: the one-pass decoders of the positions and
// device-info replies must give the records the generic reading gives.
std::string checkKnownShapes(const std::uint8_t* data, std::size_t size);

// Bytes as a C-style literal, shortened, for messages.
std::string showBytes(const std::string& bytes);

// For the fuzzers: prints a failure and aborts, so that libFuzzer keeps the
// input; 0 otherwise.
int abortOnFailure(const std::string& failure);

}  // namespace sdk::fuzz
