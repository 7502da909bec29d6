// A forked process that keeps serving a clipboard after the tool that made
// it has exited, and how the tool learns whether it took hold.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>

namespace platform::linux_desktop {

// Forks a serving process that runs serve(report) and never returns from
// it; serve writes the byte 1 to `report` once it holds the clipboard, any
// other byte when it could not. Waits up to timeoutMs for that report: the
// process's id when it holds the clipboard; otherwise it is killed and
// collected, and nothing.
std::optional<pid_t> startServingProcess(const std::function<void(int report)>& serve,
                                         int timeoutMs);

// Called in the serving process: it leaves the parent's session and lets go
// of every descriptor but `keep` (stdin, stdout and stderr become
// /dev/null), so that a caller reading the parent's output sees its end when
// the parent exits.
void detachServingProcess(int keep);

}  // namespace platform::linux_desktop
