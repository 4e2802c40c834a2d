#include "platform/platform.h"

#include <unistd.h>

namespace sdk {
namespace platform {

uint32_t currentProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace platform
}  // namespace sdk
