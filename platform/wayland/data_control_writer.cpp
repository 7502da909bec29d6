#include "platform/wayland/data_control_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <list>

#include "platform/linux/clipboard_types.h"
#include "platform/linux/serving_process.h"
#include "platform/wayland/data_control.h"
#include "platform/wayland/data_control_pasteboard.h"

namespace platform::wayland {
namespace {

using Clock = std::chrono::steady_clock;

// How long the serving process may take to report that it holds the
// clipboard, and how long a reader may leave a transfer without taking more.
constexpr int kReportTimeoutMs = 5000;
constexpr auto kStallTimeout = std::chrono::seconds(1);

struct Transfer {
  int fd;
  const std::vector<uint8_t>* data;
  size_t offset = 0;
  Clock::time_point lastProgress = Clock::now();
};

// Writes what the reader takes now; false once the transfer is over (all
// written, the reader gone, or stalled too long).
bool advance(Transfer& t, short revents) {
  if (revents & POLLOUT) {
    while (t.offset < t.data->size()) {
      ssize_t n = ::write(t.fd, t.data->data() + t.offset, t.data->size() - t.offset);
      if (n > 0) {
        t.offset += static_cast<size_t>(n);
        t.lastProgress = Clock::now();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      return false;
    }
    if (t.offset == t.data->size()) return false;
  } else if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
    return false;
  }
  return Clock::now() - t.lastProgress < kStallTimeout;
}

[[noreturn]] void runSource(const std::vector<Representation>& item, int report) {
  linux_desktop::detachServingProcess(report);
  // A reader that closes its end early must not end the process.
  signal(SIGPIPE, SIG_IGN);
  auto control = DataControl::connect();
  char held = 0;
  std::list<Transfer> transfers;
  bool cancelled = false;
  std::vector<std::string> mimeTypes;
  if (control) {
    for (const auto& representation : item)
      mimeTypes.push_back(linux_desktop::targetForIdentifier(representation.type));
    DataControl::SourceHandlers handlers;
    handlers.send = [&](const std::string& mimeType, int fd) {
      auto found = std::find(mimeTypes.begin(), mimeTypes.end(), mimeType);
      if (found == mimeTypes.end()) {
        ::close(fd);
        return;
      }
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      transfers.push_back({fd, &item[static_cast<size_t>(found - mimeTypes.begin())].data});
    };
    handlers.cancelled = [&] { cancelled = true; };
    held = control->setSelection(mimeTypes, std::move(handlers)) ? 1 : 0;
  }
  ssize_t written;
  do written = ::write(report, &held, 1);
  while (written < 0 && errno == EINTR);
  ::close(report);
  if (!held) _exit(1);

  // Serves until replaced; transfers that started before are finished.
  while (!control->lost() && !(cancelled && transfers.empty())) {
    std::vector<DataControl::Watched> watched;
    for (const auto& t : transfers) watched.push_back({t.fd, POLLOUT});
    auto timeout =
        transfers.empty() ? std::chrono::milliseconds(-1) : std::chrono::milliseconds(250);
    if (!control->wait(timeout, watched)) break;
    size_t i = 0;
    for (auto t = transfers.begin(); t != transfers.end(); ++i) {
      short revents = i < watched.size() ? watched[i].revents : 0;
      if (advance(*t, revents)) {
        ++t;
      } else {
        ::close(t->fd);
        t = transfers.erase(t);
      }
    }
  }
  _exit(0);
}

}  // namespace

bool DataControlPasteboardWriter::writeItem(const std::string& name,
                                            const std::vector<Representation>& item) {
  if (name != kGeneralPasteboard) {
    PasteboardWriter* boards = privateBoards();
    return boards ? boards->writeItem(name, item) : true;
  }
  auto pid = linux_desktop::startServingProcess([&](int report) { runSource(item, report); },
                                                kReportTimeoutMs);
  if (!pid) return false;
  // The serving process has left this one's session and serves on its own;
  // collect it only if it has already ended.
  waitpid(*pid, nullptr, WNOHANG);
  return true;
}

std::unique_ptr<Pasteboard> DataControlPasteboardWriter::reader(const std::string& name) {
  if (name != kGeneralPasteboard) {
    PasteboardWriter* boards = privateBoards();
    return boards ? boards->reader(name) : nullptr;
  }
  auto control = DataControl::connect();
  if (!control) return nullptr;
  return std::make_unique<DataControlPasteboard>(std::move(control), nullptr);
}

void DataControlPasteboardWriter::release(const std::string& name) {
  if (name != kGeneralPasteboard && privateBoards_) privateBoards_->release(name);
}

PasteboardWriter* DataControlPasteboardWriter::privateBoards() {
  if (!privateBoardsOpened_) {
    privateBoardsOpened_ = true;
    if (openPrivateBoards_) privateBoards_ = openPrivateBoards_();
  }
  return privateBoards_;
}

}  // namespace platform::wayland
