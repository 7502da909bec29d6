// The screen list, the main screen, display bounds and the pointer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/geometry.h"

namespace platform {

struct Screen {
  // In the bottom-left space: origin at the primary screen's bottom-left
  // corner, y growing upward.
  Rect frame;
  // The display number, when the screen reports one.
  std::optional<uint32_t> number;
};

class Screens {
 public:
  virtual ~Screens() = default;
  // Primary screen first.
  virtual std::vector<Screen> screens() = 0;
  virtual std::optional<Screen> mainScreen() = 0;
  // Bottom-left space.
  virtual Point pointer() = 0;
  // In the top-left space (origin at the primary screen's top-left corner, y
  // growing downward); a number that names no display has zero size.
  virtual Rect displayBounds(uint32_t number) = 0;
};

}  // namespace platform
