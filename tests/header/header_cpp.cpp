// The C++ header compiles on its own, with every template used once, at the
// standard this object is built with.
#include "hexlume.hpp"

#include <array>
#include <vector>

namespace {

// Nothing calls this function: the check is that overload resolution and every template
// instantiation below succeed at compile time. The attribute keeps a build that treats warnings as
// errors from stopping at an unused function with internal linkage.
[[maybe_unused]] void useEverything() {
    hexlume::Result<hexlume::Client> connected = hexlume::Client::connect();
    if (!connected) {
        (void)connected.hostCode();
        return;
    }
    // Calls value() on an rvalue, so that form has to compile too; connected is not read again
    // after this.
    hexlume::Client client = std::move(connected).value();
    (void)client.protocol();
    (void)client.devices();
    (void)client.device(0);
    (void)client.positions();
    (void)client.positions(0);
    (void)client.ledForKey('A').valueOr(0);
    (void)client.boolProperty(0, 0x1001);
    (void)client.int32Property(0, 0x2001);
    std::vector<hexlume::LedColor> vector{{1, {255, 0, 0}}};
    // The braces nest from the outside in: the std::array, its inner array, one LedColor, then
    // that LED's color.
    std::array<hexlume::LedColor, 1> array{{{2, {0, 255, 0}}}};
    const hexlume::LedColor plain[] = {{3, {0, 0, 255}}};
    (void)client.setColors(vector);
    (void)client.setColors(array);
    (void)client.setColors(plain);
    (void)client.setColors({{4, {1, 2, 3}}});
    (void)client.setColorsAsync(vector, [](hexlume::Result<void> done) { (void)done.ok(); });
    (void)client.setColorsAsync({{4, {1, 2, 3}}});
    std::vector<std::int32_t> ids{1, 2};
    (void)client.getColors(ids);
    (void)client.getColors({1, 2});
    (void)client.getColors(0, ids);
    hexlume::Frame frame = client.frame(0);
    frame.set(1, {9, 9, 9});
    (void)frame.buffer();
    (void)frame.flush();
    (void)frame.flushAsync();
    (void)client.flush();
    (void)client.flushAsync();
    // The Result is tested as a condition and stays in scope for the body, so value() is reached
    // only on success.
    if (hexlume::Result<hexlume::ControlLease> lease = client.requestControl()) {
        (void)lease.value().release();
    }
    (void)client.setLayerPriority(10);
    hexlume::Subscription keys = client.onKey([](hexlume::KeyEvent) {});
    hexlume::Subscription events = client.onEvent([](const hexlume::Event&) {});
    hexlume::Subscription states = client.onConnectionChange([](hexlume::ConnectionState) {});
    (void)keys.status();
    events.reset();
    // Calling value() on a failed Result<void> goes with the handler below, which makes the
    // exception type and its accessors compile.
    try {
        hexlume::Result<void>::failure(hexlume::Error::FromHost).value();
    } catch (const hexlume::Exception& e) {
        (void)e.error();
        (void)e.hostCode();
    }
}

}  // namespace
