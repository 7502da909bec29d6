// A forked process that keeps serving a clipboard after the tool that made
// it has exited, and how the tool learns whether it took hold.
#pragma once

namespace platform::linux_desktop {

// Called in the serving process: it leaves the parent's session and lets go
// of every descriptor but `keep` (stdin, stdout and stderr become
// /dev/null), so that a caller reading the parent's output sees its end when
// the parent exits.
void detachServingProcess(int keep);

// Waits up to timeoutMs for the serving process's one-byte report on `fd`:
// true when it reported that it holds the clipboard (the byte 1).
bool awaitHeldReport(int fd, int timeoutMs);

}  // namespace platform::linux_desktop
