// The scripted host that the front-end checks share: installed once per
// process, with no pipes behind it.
#pragma once

#include "support/scripted_host.h"

namespace sdk::fuzz {

test::ScriptedHost& fuzzHost();

// A live connection to a protocol 16 host whose replies all say success;
// `fresh` makes a new one even when the current one is alive. False when
// the handshake fails.
bool connectToFuzzHost(bool fresh);

}  // namespace sdk::fuzz
