// The frontmost application and the notice of activations.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {

struct RunningApplication {
  // Each missing when the desktop has none for the application.
  std::optional<std::string> localizedName;
  std::optional<std::string> bundleIdentifier;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  // Nothing when no application is frontmost.
  virtual std::optional<RunningApplication> frontmostApplication() = 0;
  // onActivation runs on the main queue each time an application becomes
  // the frontmost one.
  virtual void observeActivations(std::function<void()> onActivation) = 0;
  // The application's line has been written: an activation is another
  // application than this one. Until then it has not been reported.
  virtual void reported(const RunningApplication&) {}
};

}  // namespace platform
