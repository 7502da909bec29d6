#include "common/stdin_lines.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace common {

void LineSplitter::feed(const char* data, size_t size,
                        const std::function<void(std::string)>& onLine) {
  pending_.append(data, size);
  size_t start = 0;
  for (;;) {
    size_t end = pending_.find('\n', start);
    if (end == std::string::npos) break;
    size_t stop = end;
    if (stop > start && pending_[stop - 1] == '\r') --stop;
    onLine(pending_.substr(start, stop - start));
    start = end + 1;
  }
  pending_.erase(0, start);
}

bool LineSplitter::takeRest(std::string& rest) {
  if (pending_.empty()) return false;
  rest = std::move(pending_);
  pending_.clear();
  return true;
}

void startStdinLineReader(MainQueue& queue, std::function<void(std::string)> onLine,
                          std::function<void()> onEnd, int fd) {
  std::thread([&queue, onLine = std::move(onLine), onEnd = std::move(onEnd), fd] {
    LineSplitter splitter;
    auto post = [&](std::string line) {
      queue.post([onLine, line = std::move(line)] { onLine(line); });
    };
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // A parent may hand over a non-blocking descriptor: wait, don't end.
        pollfd ready{fd, POLLIN, 0};
        ::poll(&ready, 1, -1);
        continue;
      }
      if (n <= 0) break;
      splitter.feed(buffer, static_cast<size_t>(n), post);
    }
    std::string rest;
    if (splitter.takeRest(rest)) post(std::move(rest));
    queue.post(onEnd);
  }).detach();
}

}  // namespace common
