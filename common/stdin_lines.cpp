/*
 * Cuts a byte stream into lines and posts them to a queue from a background thread. The thread
 * reads blocks until end of input or an error, while the splitter carries an unfinished line from
 * one block to the next and drops overlong ones. A last line without a newline is posted too, then
 * the end callback.
 */
#include "common/stdin_lines.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace common {

void LineSplitter::keep(const char* data, size_t size) {
  if (overlong_) return;
  // The one byte beyond maxLine_ leaves room for a '\r' that feed strips: with a limit of 10, ten
  // characters and '\r' make 11 and are kept, while 12 bytes drop the whole line.
  if (pending_.size() + size > maxLine_ + 1) {
    overlong_ = true;
    std::string().swap(pending_);
    return;
  }
  pending_.append(data, size);
}

void LineSplitter::feed(const char* data, size_t size,
                        const std::function<void(std::string)>& onLine) {
  const char* end = data + size;
  while (data < end) {
    auto newline = static_cast<const char*>(std::memchr(data, '\n', size_t(end - data)));
    if (!newline) {
      keep(data, size_t(end - data));
      return;
    }
    keep(data, size_t(newline - data));
    data = newline + 1;
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    // Without a '\r' to strip, the extra byte is still there, so the length is checked again.
    if (!overlong_ && pending_.size() <= maxLine_) onLine(pending_);
    overlong_ = false;
    pending_.clear();
  }
}

bool LineSplitter::takeRest(std::string& rest) {
  bool whole = !overlong_ && !pending_.empty() && pending_.size() <= maxLine_;
  if (whole) rest = std::move(pending_);
  pending_.clear();
  overlong_ = false;
  return whole;
}

void readUntilEnd(int fd, const std::function<void(const char*, size_t)>& onData) {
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
    onData(buffer, static_cast<size_t>(n));
  }
}

// The detached thread holds queue by reference, so queue must outlive it.
void startStdinLineReader(MainQueue& queue, std::function<void(std::string)> onLine,
                          std::function<void()> onEnd, int fd) {
  std::thread([&queue, onLine = std::move(onLine), onEnd = std::move(onEnd), fd] {
    LineSplitter splitter;
    auto post = [&](std::string line) {
      queue.post([onLine, line = std::move(line)] { onLine(line); });
    };
    readUntilEnd(fd, [&](const char* data, size_t size) { splitter.feed(data, size, post); });
    std::string rest;
    if (splitter.takeRest(rest)) post(std::move(rest));
    queue.post(onEnd);
  }).detach();
}

}  // namespace common
