#pragma once

namespace platform {

// The permission to read the screen's pixels.
class ScreenRecording {
 public:
  virtual ~ScreenRecording() = default;
  // The current permission, without any prompt.
  virtual bool preflight() = 0;
  // Asks for the permission where the system can prompt; answers the result.
  virtual bool request() = 0;
  // preflight() for a process that asks nothing else of the desktop before
  // it ends: the answer may come without setting up a lasting connection.
  virtual bool preflightAlone() { return preflight(); }
};

}  // namespace platform
