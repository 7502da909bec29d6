// RandR 1.5 monitors, the basis of every screen and display answer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/geometry.h"
#include "platform/x11/connection.h"

namespace platform::x11 {

struct Monitor {
  uint32_t number = 0;  // the monitor's name atom: stable and the same in every client
  bool primary = false;
  // Root-window coordinates (top-left, pixels).
  int x = 0, y = 0, width = 0, height = 0;
};

// Active monitors, the primary one first, the rest in the server's order.
// Without RandR monitors, the whole root window as one monitor numbered 0.
std::vector<Monitor> listMonitors(Connection& connection);

// The rectangle of a monitor in the global top-left space, whose origin is
// the primary monitor's top-left corner.
Rect globalBounds(const Monitor& monitor, const Monitor& primary);

// Converts a root-window rectangle into the global top-left space.
Rect rootToGlobal(const Rect& root, const Monitor& primary);

}  // namespace platform::x11
