// The frontmost application, the on-screen window list and the displays a
// rectangle meets: what the active-display locator relies on.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/geometry.h"

namespace platform {

// One entry of the on-screen window list. Every value may be missing; the
// caller decides what a missing value means.
struct WindowDescription {
  std::optional<int64_t> ownerPid;
  // 0 is the layer of ordinary application windows.
  std::optional<int64_t> layer;
  // In the global top-left space (origin at the primary display's top-left
  // corner, y growing downward).
  std::optional<Rect> bounds;
};

class WindowList {
 public:
  virtual ~WindowList() = default;
  // The process identifier of the frontmost application, if there is one.
  virtual std::optional<pid_t> frontmostProcessId() = 0;
  // Windows on screen, front to back, desktop elements left out; nothing
  // when no list can be had.
  virtual std::optional<std::vector<WindowDescription>> onScreenWindows() = 0;
  // The displays whose area meets the rectangle (global top-left space), in
  // the platform's order, at most maxCount of them; nothing when the query
  // fails.
  virtual std::optional<std::vector<uint32_t>> displaysWithRect(const Rect& rect,
                                                                size_t maxCount) = 0;
  // A display's bounds in the global top-left space; zero size for a number
  // that names no display.
  virtual Rect displayBounds(uint32_t display) = 0;
};

}  // namespace platform
