// What every tool does first, while it is still the process's only thread.
#pragma once

namespace common {

// - A reader that went away makes a write fail (EPIPE) instead of ending the
//   process: the failed line is dropped and the tool goes on to its own end
//   with its own status. Child processes get the default back (see
//   platform/linux/clean_signals.h).
// - Standard error becomes the null device. The tools write nothing there,
//   but libraries do on their own: the X client library writes the server's
//   refusal ("Authorization required, ...") to file descriptor 2 while it
//   connects, with no way to ask it not to. Builds under a sanitizer keep
//   its reports on the original standard error.
void setUpProcess();

}  // namespace common
