#include "platform/linux/serving_process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace platform::linux_desktop {

void detachServingProcess(int keep) {
  setsid();
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  if (keep > 3) close_range(3, static_cast<unsigned>(keep) - 1, 0);
  close_range(static_cast<unsigned>(keep) + 1, ~0u, 0);
}

bool awaitHeldReport(int fd, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  char held = 0;
  bool reported = false;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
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

}  // namespace platform::linux_desktop
