/*
 * Copies the model and then asks the host for each LED, so the result can be drawn without going
 * back to the host. The two helpers below make small display choices from such data.
 */
#include "hostsim/lit_devices.h"

#include "hostsim/host.h"

namespace sdk::hostsim {

std::vector<LitDevice> captureLighting(const Host& host) {
    const DeviceModel model = host.model();
    std::vector<LitDevice> devices;
    for (size_t i = 0; i < model.devices.size(); ++i) {
        LitDevice lit;
        lit.device = model.devices[i];
        lit.plugged = host.isPlugged(static_cast<int>(i));
        for (const Led& led : lit.device.leds) {
            // One call fetches color and client together, so the two lists agree for each LED.
            const LitLed now = host.litLed(led.ledId);
            lit.colors.push_back(now.color);
            lit.owners.push_back(now.client);
        }
        devices.push_back(std::move(lit));
    }
    return devices;
}

int mainDevice(const std::vector<LitDevice>& devices) {
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].device.type == DeviceTypeKeyboard)
            return static_cast<int>(i);
    }
    return devices.empty() ? -1 : 0;
}

bool prefersDarkText(const Rgb& background) {
    // Rec. 601 luma, enough to choose between two text colors.
    return 299 * background.r + 587 * background.g + 114 * background.b > 128 * 1000;
}

}  // namespace sdk::hostsim
