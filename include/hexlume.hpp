/*
 * Hexlume for C++17: the C API of hexlume.h as values, owners and Results,
 * with reconnection built in. Header-only, built on the public C header
 * alone, so it works with the library from any C++17 compiler. It starts no
 * thread: every call runs on the caller's thread, handlers on the library's.
 *
 *   auto client = hexlume::Client::connect().value();   // throws on error
 *   auto led = client.ledForKey('H');                    // or test the Result
 *   if (led) client.setColors({{led.value(), {255, 0, 0}}});
 *   hexlume::Subscription keys = client.onKey([](hexlume::KeyEvent key) { ... });
 *
 * The pieces, each documented where it is declared:
 *   hexlume/result.hpp        Error, Result<T>, Exception
 *   hexlume/types.hpp         Color, LedColor, Device, LedPosition, Event, Options, ...
 *   hexlume/client.hpp        Client: every call, reconnection, two Clients in one process
 *   hexlume/frame.hpp         Frame: one device's colors, flushed in one request
 *   hexlume/subscription.hpp  Subscription (removable handlers), ControlLease
 *   hexlume/hub.hpp           internal: the one C callback per kind, what a reconnection restores
 * docs/cpp-api.md gives the decisions behind them.
 *
 * Process-wide state. The C library has one connection per process, and so
 * has this layer: its handlers, leases and layer priority live in one object
 * per module (executable or DLL) that includes this header, made on first
 * use and never destroyed (the C library may call into it until it ends).
 * Two modules of one process that both use it share the C library's single
 * event callback: only one of them may use onEvent, or onKey on hosts of
 * protocol 11 and later. Code that calls the C functions for handshakes,
 * subscriptions or control beside this layer defeats what it restores.
 *
 * Unload and exit: the rules of hexlume.h hold. In particular the wrapper's
 * key-press callback, registered on hosts below protocol 11, cannot be
 * removed, so a DLL that uses this header must stay loaded as long as the
 * library may call it.
 */
#ifndef HEXLUME_HPP
#define HEXLUME_HPP

#include "hexlume.h"
#include "hexlume/client.hpp"
#include "hexlume/core.hpp"
#include "hexlume/frame.hpp"
#include "hexlume/hub.hpp"
#include "hexlume/result.hpp"
#include "hexlume/subscription.hpp"
#include "hexlume/types.hpp"

#endif  // HEXLUME_HPP
