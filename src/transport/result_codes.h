// Results of every transport operation: 0, ResultNotOpen, or a Windows error
// code. Both backends speak these codes, so nothing above the OS boundary can
// tell which OS it runs on.
#pragma once

#include <cstdint>

namespace sdk {

constexpr std::int32_t ResultSuccess = 0;
// The stream is not open for this direction; nothing was done.
constexpr std::int32_t ResultNotOpen = -1;

constexpr std::int32_t ErrorFileNotFound = 2;  // no such pipe, or nobody serves it
constexpr std::int32_t ErrorTooManyOpenFiles = 4;
constexpr std::int32_t ErrorAccessDenied = 5;
constexpr std::int32_t ErrorInvalidHandle = 6;  // the pipe end is not open
constexpr std::int32_t ErrorNotEnoughMemory = 8;
constexpr std::int32_t ErrorInvalidData = 13;  // a length field beyond the frame bound
constexpr std::int32_t ErrorGenFailure = 31;   // an OS failure with no closer code
constexpr std::int32_t ErrorInvalidParameter = 87;
constexpr std::int32_t ErrorBrokenPipe = 109;   // the peer has closed or reset its end
constexpr std::int32_t ErrorInvalidName = 123;  // the name has no place in the pipe namespace
constexpr std::int32_t ErrorFilenameTooLong = 206;
constexpr std::int32_t ErrorPipeBusy = 231;  // still busy after the busy wait
constexpr std::int32_t ErrorNoData = 232;    // the pipe is being closed
constexpr std::int32_t ErrorPipeNotConnected = 233;
constexpr std::int32_t ErrorOperationAborted = 995;
constexpr std::int32_t ErrorIoPending = 997;  // time-out, or a wait ended by cancel

}  // namespace sdk
