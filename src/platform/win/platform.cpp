#include "platform/platform.h"

#include <windows.h>

namespace sdk {
namespace platform {

uint32_t currentProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

}  // namespace platform
}  // namespace sdk
