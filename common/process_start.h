// What every tool does first, while it is still the process's only thread.
#pragma once

namespace common {

// A reader that went away makes a write fail (EPIPE) instead of ending the
// process: the failed line is dropped and the tool goes on to its own end
// with its own status. Child processes get the default back (see
// platform/linux/clean_signals.h).
void setUpProcess();

}  // namespace common
