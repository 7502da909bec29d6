// The window list over EWMH, displays over RandR monitors.
#pragma once

#include <optional>
#include <vector>

#include "platform/window_list.h"
#include "platform/x11/connection.h"
#include "platform/x11/monitors.h"

namespace platform::x11 {

class X11WindowList : public WindowList {
 public:
  explicit X11WindowList(Connection& connection) : connection_(connection) {}

  std::optional<pid_t> frontmostProcessId() override;
  std::optional<std::vector<WindowDescription>> onScreenWindows() override;
  std::optional<std::vector<uint32_t>> displaysWithRect(const Rect& rect, size_t maxCount) override;
  Rect displayBounds(uint32_t display) override;

 private:
  // Read once: the answers of one run must agree with each other.
  const std::vector<Monitor>& monitors();

  Connection& connection_;
  std::optional<std::vector<Monitor>> monitors_;
};

}  // namespace platform::x11
