// The system's interactive capture program: the user selects an area or a
// window, and the program either leaves a PNG at the path or no file.
#pragma once

#include <functional>
#include <string>

namespace platform {

class CaptureTool {
 public:
  virtual ~CaptureTool() = default;
  // Starts the program for the path. onEnd runs on the main queue once the
  // program has ended and its file (if any) is at the path. False when the
  // program cannot be started; onEnd is then never called.
  virtual bool launch(const std::string& path, std::function<void()> onEnd) = 0;
  // Asks the running program to stop; its end is still reported through onEnd.
  virtual void terminate() = 0;
  // Stops the running program and waits (briefly) until it is gone; used
  // right before the process exits.
  virtual void terminateAndWait() = 0;
};

}  // namespace platform
