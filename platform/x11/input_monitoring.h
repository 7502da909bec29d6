#pragma once

#include "platform/input_monitoring.h"
#include "platform/x11/connection.h"

namespace platform::x11 {

// Granted when there is a display whose server offers what watching input
// needs: XInput 2 (raw key events of every device, whoever holds the focus
// or a grab) and RECORD (every key, button and motion event). X11 has no
// prompt, so a request changes nothing.
class X11InputMonitoring : public InputMonitoring {
 public:
  explicit X11InputMonitoring(Connection* connection) : connection_(connection) {}
  bool preflight() override;
  void request() override {}

 private:
  Connection* connection_;
};

// The same test on any open display.
bool inputMonitoringAvailable(Display* display);

}  // namespace platform::x11
