#include "platform/x11/pasteboard_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/linux/serving_process.h"
#include "platform/x11/pasteboard.h"
#include "platform/x11/selection_owner.h"

namespace platform::x11 {
namespace {

// How long the serving process may take to report that it owns the
// selection, and to end once told to.
constexpr int kReportTimeoutMs = 5000;
constexpr auto kEndTimeout = std::chrono::seconds(2);

[[noreturn]] void runOwner(const std::string& displayName, const std::string& selection,
                           const std::vector<Representation>& item, int report, pid_t parent,
                           bool tiedToParent) {
  // A private pasteboard lives no longer than the process that made it, even
  // when that process is killed before it can release it.
  if (tiedToParent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
  }
  linux_desktop::detachServingProcess(report);
  Display* display = XOpenDisplay(displayName.c_str());
  char held = 0;
  if (display) {
    SelectionOwner owner(display, selection, item);
    held = owner.acquire() ? 1 : 0;
    ssize_t written;
    do written = write(report, &held, 1);
    while (written < 0 && errno == EINTR);
    close(report);
    if (held) owner.serve();
  }
  _exit(held ? 0 : 1);
}

bool waitForExit(pid_t pid, std::chrono::steady_clock::duration timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pid_t done = waitpid(pid, nullptr, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void endOwner(pid_t pid) {
  if (!waitForExit(pid, kEndTimeout)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// A reader with a connection of its own.
class ConnectedPasteboard : public Pasteboard {
 public:
  ConnectedPasteboard(std::unique_ptr<Connection> connection, const std::string& selection)
      : connection_(std::move(connection)),
        board_(std::make_unique<X11Pasteboard>(*connection_, selection)) {}
  ~ConnectedPasteboard() override { board_.reset(); }
  int64_t changeCount() override { return board_->changeCount(); }
  size_t itemCount() override { return board_->itemCount(); }
  std::optional<std::vector<std::string>> itemTypes() override { return board_->itemTypes(); }
  std::optional<std::vector<uint8_t>> dataForType(const std::string& type,
                                                  size_t maxBytes) override {
    return board_->dataForType(type, maxBytes);
  }

 private:
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<X11Pasteboard> board_;
};

}  // namespace

std::string X11PasteboardWriter::selectionFor(const std::string& name) {
  return name == kGeneralPasteboard ? "CLIPBOARD" : name;
}

X11PasteboardWriter::~X11PasteboardWriter() {
  while (!owners_.empty()) release(owners_.begin()->first);
}

bool X11PasteboardWriter::writeItem(const std::string& name,
                                    const std::vector<Representation>& item) {
  if (!connection_) return false;
  release(name);  // a private pasteboard written twice has one owner
  std::string displayName = DisplayString(connection_->display());
  std::string selection = selectionFor(name);
  pid_t parent = getpid();
  auto pid = linux_desktop::startServingProcess(
      [&](int report) {
        runOwner(displayName, selection, item, report, parent, name != kGeneralPasteboard);
      },
      kReportTimeoutMs);
  if (!pid) return false;
  // The general pasteboard's owner outlives this process; a private one is
  // ended by release.
  if (name != kGeneralPasteboard) owners_[name] = *pid;
  return true;
}

std::unique_ptr<Pasteboard> X11PasteboardWriter::reader(const std::string& name) {
  if (!connection_) return nullptr;
  auto second = Connection::open(DisplayString(connection_->display()));
  if (!second) return nullptr;
  return std::make_unique<ConnectedPasteboard>(std::move(second), selectionFor(name));
}

void X11PasteboardWriter::release(const std::string& name) {
  auto found = owners_.find(name);
  if (found == owners_.end()) return;
  pid_t pid = found->second;
  owners_.erase(found);
  // Setting no owner sends the serving process its SelectionClear.
  if (connection_) {
    XSetSelectionOwner(connection_->display(), connection_->atom(selectionFor(name)), None,
                       CurrentTime);
    XSync(connection_->display(), False);
  }
  endOwner(pid);
}

}  // namespace platform::x11
