// The desktop's screenshot portal: an interactive screenshot in which the
// user picks an area, a window or a screen in the desktop's own interface,
// and the application receives exactly that image as a file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct PortalAnswer {
  // 0: the user picked something; 1: the user cancelled; anything else: the
  // screenshot ended another way (a failed call is 2 as well).
  uint32_t response = 2;
  // The "uri" result, when the portal gave one as text. Outside input.
  std::optional<std::string> uri;
};

// One open screenshot request. Dropping it stops its answer from arriving.
class PortalRequest {
 public:
  virtual ~PortalRequest() = default;
  // Asks the portal to take its dialog down; no answer follows. Does
  // nothing once the answer has come.
  virtual void close() = 0;
};

class ScreenshotPortal {
 public:
  virtual ~ScreenshotPortal() = default;
  // Whether a portal that offers interactive screenshots (the Screenshot
  // interface, version 2 or later) answers on the session bus. Asked once;
  // later calls repeat the first answer.
  virtual bool available() = 0;
  // Starts an interactive screenshot. onAnswer runs as main-queue work at
  // most once: with the portal's answer, or with response 2 when the call
  // fails or the portal goes away.
  virtual std::unique_ptr<PortalRequest> screenshot(std::function<void(PortalAnswer)> onAnswer) = 0;
};

}  // namespace platform
