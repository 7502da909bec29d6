#pragma once

#include <functional>

#include "platform/screen_recording.h"
#include "platform/x11/connection.h"

namespace platform::x11 {

// Granted when there is a display and its root window can be read; X11 has
// no prompt, so a request answers the same.
class X11ScreenRecording : public ScreenRecording {
 public:
  // open: the desktop's connection, opened if need be (nothing without a
  // display); current: the same, but nothing while it is not open yet.
  using ConnectionSource = std::function<Connection*()>;
  X11ScreenRecording(ConnectionSource open, ConnectionSource current)
      : open_(std::move(open)), current_(std::move(current)) {}
  // Never granted.
  X11ScreenRecording() = default;
  bool preflight() override;
  bool request() override { return preflight(); }
  // Over a short connection of its own while the desktop's is not open.
  bool preflightAlone() override;

 private:
  bool ask(Connection& connection);
  ConnectionSource open_, current_;
};

// Whether the display named by DISPLAY opens and its root window can be
// read, over a bare connection that is closed again at once. A one-shot
// question then costs neither Xlib's set-up nor its round trips.
bool rootReadable();

}  // namespace platform::x11
