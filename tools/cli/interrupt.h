// Ctrl-C and SIGTERM end `watch` and `--hold` cleanly instead of killing the
// process in the middle of a callback.
#pragma once

namespace sdk::cli {

void catchInterrupts();
bool interrupted();

}  // namespace sdk::cli
