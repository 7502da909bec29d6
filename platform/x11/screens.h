#pragma once

#include "platform/screens.h"
#include "platform/x11/connection.h"

namespace platform::x11 {

// Screens are the RandR monitors; the main screen is the one holding most of
// the active window, else the primary one.
class X11Screens : public Screens {
 public:
  explicit X11Screens(Connection& connection) : connection_(connection) {}
  std::vector<Screen> screens() override;
  std::optional<Screen> mainScreen() override;
  Point pointer() override;
  Rect displayBounds(uint32_t number) override;

 private:
  Connection& connection_;
};

}  // namespace platform::x11
