// The texts of the notifications a host sends on "_callback".
#pragma once

#include <string>

namespace sdk::hostsim {

constexpr int kEventDeviceConnection = 1;
constexpr int kEventKey = 2;

std::string keyNotification(const std::string& deviceId, int vendorKey, bool pressed);
std::string deviceNotification(const std::string& deviceId, bool isConnected);

}  // namespace sdk::hostsim
