#pragma once

#include <functional>

namespace common {

// Ends the process at once: runs the exit steps, flushes standard output,
// then _exit, so that no destructor or background thread can run after the
// decision to stop. Safe from any thread: when two threads decide to end the
// process, the first one's end is the one that happens.
[[noreturn]] void exitNow(int code);

// Ends the process the way the signal would have (its status is a death by
// that signal), after the exit steps and a flush of standard output.
[[noreturn]] void exitBySignal(int sig);

// Work that must happen however the process ends, such as ending a child
// process and removing its private folder. exitNow and exitBySignal run the
// steps once, newest first. Register, cancel and end on the main thread.
int addExitStep(std::function<void()> step);
void removeExitStep(int id);

// How tool logic ends the process; tests pass a function that records the
// code (and throws or returns).
using ExitFunction = std::function<void(int)>;

}  // namespace common
