#include "platform/x11/display_probe.h"

#include "platform/x11/input_monitoring.h"

namespace platform::x11 {

bool ProbingInputMonitoring::preflight() {
  if (connection_) return X11InputMonitoring(connection_).preflight();
  // Opened for this one answer and closed again: the process goes on
  // without a display until it starts anew.
  auto probe = Connection::open();
  return probe && inputMonitoringAvailable(probe->display());
}

}  // namespace platform::x11
