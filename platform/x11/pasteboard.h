// The pasteboard over an X selection (CLIPBOARD for the general one): the
// change count follows XFixes owner changes, types come from the owner's
// TARGETS, and reads are bounded in size and time.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <memory>

#include "platform/pasteboard.h"
#include "platform/x11/connection.h"

namespace platform::x11 {

class X11Pasteboard : public Pasteboard {
 public:
  // Starts counting owner changes of the selection at once. An owner must
  // answer a request, and send each further chunk of a large answer, within
  // timeout; a whole request takes at most three times as long.
  explicit X11Pasteboard(Connection& connection, const std::string& selection = "CLIPBOARD",
                         std::chrono::milliseconds timeout = std::chrono::seconds(1));
  ~X11Pasteboard() override;
  X11Pasteboard(const X11Pasteboard&) = delete;
  X11Pasteboard& operator=(const X11Pasteboard&) = delete;

  int64_t changeCount() override;
  size_t itemCount() override;
  std::optional<std::vector<std::string>> itemTypes() override;
  std::optional<std::vector<uint8_t>> dataForType(const std::string& type,
                                                  size_t maxBytes) override;
  // The selection's owner is a window of the client that owns
  // CLIPBOARD_MANAGER.
  bool heldByClipboardManager() override;

  // The targets the owner offers, by name; nothing without an owner or an
  // answer in time.
  std::optional<std::vector<std::string>> targets();

 private:
  struct Watch;
  struct Reply {
    Atom type = None;
    std::vector<uint8_t> bytes;
  };
  std::optional<Reply> convert(Atom target, size_t maxBytes);
  bool waitForEvent(std::chrono::steady_clock::time_point deadline, XEvent& event);
  enum class Take { Ok, TooLarge, Missing };
  Take takeProperty(Atom& type, std::vector<uint8_t>& out, size_t maxBytes);
  void countOwnerChanges();
  void renewTransferWindow();

  Connection& connection_;
  Display* display_;
  Atom selection_;
  Atom manager_;
  Atom property_;
  Atom incr_;
  std::chrono::milliseconds timeout_;
  std::shared_ptr<Watch> watch_;
  Window transferWindow_ = None;
  // The targets last read, valid while the change count is unchanged.
  std::optional<std::vector<std::string>> cachedTargets_;
  int64_t cachedAt_ = -1;
};

}  // namespace platform::x11
