// The few process facts the front end needs from the OS, one backend file per
// OS behind these declarations.
#pragma once

#include <cstdint>

namespace sdk {
namespace platform {

// The calling process's id.
uint32_t currentProcessId();

}  // namespace platform
}  // namespace sdk
