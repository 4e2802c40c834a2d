// Results of every transport operation: 0, kResultNotOpen, or a Windows error
// code. Both backends speak these codes, so nothing above the OS boundary can
// tell which OS it runs on.
#pragma once

#include <cstdint>

namespace sdk {

constexpr std::int32_t kResultSuccess = 0;
// The stream is not open for this direction; nothing was done.
constexpr std::int32_t kResultNotOpen = -1;

constexpr std::int32_t kErrorFileNotFound = 2;  // no such pipe, or nobody serves it
constexpr std::int32_t kErrorTooManyOpenFiles = 4;
constexpr std::int32_t kErrorAccessDenied = 5;
constexpr std::int32_t kErrorInvalidHandle = 6;  // the pipe end is not open
constexpr std::int32_t kErrorNotEnoughMemory = 8;
constexpr std::int32_t kErrorInvalidData = 13;  // a length field beyond the frame bound
constexpr std::int32_t kErrorGenFailure = 31;   // an OS failure with no closer code
constexpr std::int32_t kErrorInvalidParameter = 87;
constexpr std::int32_t kErrorBrokenPipe = 109;   // the peer has closed or reset its end
constexpr std::int32_t kErrorInvalidName = 123;  // the name has no place in the pipe namespace
constexpr std::int32_t kErrorFilenameTooLong = 206;
constexpr std::int32_t kErrorPipeBusy = 231;  // still busy after the busy wait
constexpr std::int32_t kErrorNoData = 232;    // the pipe is being closed
constexpr std::int32_t kErrorPipeNotConnected = 233;
constexpr std::int32_t kErrorOperationAborted = 995;
constexpr std::int32_t kErrorIoPending = 997;  // time-out, or a wait ended by cancel

}  // namespace sdk
