#include "platform/wayland/data_control_pasteboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/main_queue.h"
#include "platform/linux/clipboard_types.h"

namespace platform::wayland {

using namespace platform::linux_desktop;

namespace {

class Pipe {
 public:
  // Only the reading end is non-blocking: the writing end goes to the owner,
  // which may well write with plain blocking calls.
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) {
      fds_[0] = fds_[1] = -1;
      return;
    }
    ::fcntl(fds_[0], F_SETFL, ::fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
  }
  ~Pipe() {
    closeWrite();
    if (fds_[0] >= 0) ::close(fds_[0]);
  }
  bool ok() const { return fds_[0] >= 0; }
  int read() const { return fds_[0]; }
  int write() const { return fds_[1]; }
  void closeWrite() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

}  // namespace

DataControlPasteboard::DataControlPasteboard(std::unique_ptr<DataControl> control,
                                             std::function<void()> onLost,
                                             std::chrono::milliseconds timeout)
    : control_(std::move(control)), onLost_(std::move(onLost)), timeout_(timeout) {
  control_->watchSelection([this](const DataControl::Offer* offer) {
    current_ = offer;
    ++count_;
  });
  // The device announces the selection it finds: that one was there at
  // start and is no change.
  control_->roundtrip(timeout_);
  count_ = 0;
  checkLost();
}

void DataControlPasteboard::attach(common::MainQueue& queue) {
  queue.onReadable(control_->fd(), [this] {
    control_->dispatchAvailable();
    checkLost();
  });
}

void DataControlPasteboard::checkLost() {
  if (control_->lost() && onLost_) onLost_();
}

int64_t DataControlPasteboard::changeCount() {
  // The compositor sends every selection event as it sets the selection, so
  // what it set before this call is on the socket already: reading it is
  // enough, and an idle clipboard costs the compositor nothing.
  control_->dispatchAvailable();
  checkLost();
  return count_;
}

size_t DataControlPasteboard::itemCount() { return current_ ? 1 : 0; }

std::optional<std::vector<std::string>> DataControlPasteboard::mimeTypes() const {
  if (!current_) return std::nullopt;
  return current_->mimeTypes;
}

std::optional<std::vector<std::string>> DataControlPasteboard::itemTypes() {
  auto offered = mimeTypes();
  if (!offered) return std::nullopt;
  return identifiersForTargets(*offered);
}

std::optional<std::vector<uint8_t>> DataControlPasteboard::dataForType(const std::string& type,
                                                                       size_t maxBytes) {
  if (!current_) return std::nullopt;
  const auto& offered = current_->mimeTypes;
  auto isOffered = [&](const std::string& t) {
    return std::find(offered.begin(), offered.end(), t) != offered.end();
  };
  std::optional<std::string> mimeType;
  for (const auto& candidate : targetsForIdentifier(type))
    if (isOffered(candidate)) {
      mimeType = candidate;
      break;
    }
  if (!mimeType) {
    for (const auto& t : offered)
      if (identifierForTarget(t) == type) {
        mimeType = t;
        break;
      }
  }
  if (!mimeType) return std::nullopt;

  Pipe pipe;
  if (!pipe.ok()) return std::nullopt;
  const int64_t countAtStart = count_;
  bool asked = control_->receive(*current_, *mimeType, pipe.write());
  // Only the owner may hold the writing end, so that its end is the end of
  // the data.
  pipe.closeWrite();
  if (!asked) {
    checkLost();
    return std::nullopt;
  }

  // The owner must send each further piece within the timeout; the whole
  // read gets at most three times that.
  std::vector<uint8_t> data;
  auto now = std::chrono::steady_clock::now();
  const auto overall = now + 3 * timeout_;
  auto deadline = std::min(overall, now + timeout_);
  uint8_t buffer[65536];
  for (;;) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{pipe.read(), POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready <= 0) continue;
    ssize_t n = ::read(pipe.read(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    if (data.size() + static_cast<size_t>(n) > maxBytes) return std::nullopt;
    data.insert(data.end(), buffer, buffer + n);
    deadline = std::min(overall, std::chrono::steady_clock::now() + timeout_);
  }
  // An owner that dies mid-write closes the pipe too: what came is whole
  // only while its offer is still the selection.
  control_->roundtrip(timeout_);
  checkLost();
  if (count_ != countAtStart) return std::nullopt;
  return data;
}

}  // namespace platform::wayland
