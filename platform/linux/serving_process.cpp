/*
 * Forks a child that serves a clipboard and makes the parent wait on a pipe until the child
 * reports success, fails or runs out of time. A child that does not report the byte 1 in time is
 * killed and reaped before the caller gets nothing.
 */
#include "platform/linux/serving_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace platform::linux_desktop {

void detachServingProcess(int keep) {
  setsid();
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  // With keep at 5 this closes 3 and 4, and the next call everything from 6 up. At 3 the lower
  // range would be empty, its end before its start, so it is skipped.
  if (keep > 3) close_range(3, static_cast<unsigned>(keep) - 1, 0);
  close_range(static_cast<unsigned>(keep) + 1, ~0u, 0);
}

namespace {

// Waits up to timeoutMs for the serving process's one-byte report on `fd`:
// true when it reported that it holds the clipboard (the byte 1).
bool awaitHeldReport(int fd, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  char held = 0;
  bool reported = false;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Rounded up, so that a last fraction of a millisecond is still waited for.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0) {
      ssize_t n = read(fd, &held, 1);
      if (n < 0 && errno == EINTR) continue;
      reported = n == 1;
    }
    break;
  }
  return reported && held == 1;
}

}  // namespace

std::optional<pid_t> startServingProcess(const std::function<void(int report)>& serve,
                                         int timeoutMs) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  std::fflush(nullptr);  // nothing buffered may be written twice
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    serve(fds[1]);
    _exit(1);  // serve does not return
  }
  // Were the parent's write end left open, a child that died without a word would give no end of
  // file, and the wait would last the full timeout.
  close(fds[1]);
  bool held = awaitHeldReport(fds[0], timeoutMs);
  close(fds[0]);
  if (!held) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  return pid;
}

}  // namespace platform::linux_desktop
