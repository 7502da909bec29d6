#pragma once

#include <functional>

namespace common {

// Ends the process at once: flushes standard output, then _exit, so that no
// destructor or background thread can run after the decision to stop.
[[noreturn]] void exitNow(int code);

// Ends the process the way the signal would have (its status is a death by
// that signal), after a flush of standard output.
[[noreturn]] void exitBySignal(int sig);

// How tool logic ends the process; tests pass a function that records the
// code (and throws or returns).
using ExitFunction = std::function<void(int)>;

}  // namespace common
