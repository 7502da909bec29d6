#pragma once

#include "platform/screen_recording.h"
#include "platform/x11/connection.h"

namespace platform::x11 {

// Granted when there is a display and its root window can be read; X11 has
// no prompt, so a request answers the same.
class X11ScreenRecording : public ScreenRecording {
 public:
  explicit X11ScreenRecording(Connection* connection) : connection_(connection) {}
  bool preflight() override;
  bool request() override { return preflight(); }

 private:
  Connection* connection_;
};

}  // namespace platform::x11
