#include "platform/x11/input_monitoring.h"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/record.h>

namespace platform::x11 {

bool inputMonitoringAvailable(Display* display) {
  if (!display) return false;
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return false;
  // 2.2 is what the watchers ask for too; a client may not ask for less
  // than it asked before.
  int major = 2, minor = 2;
  if (XIQueryVersion(display, &major, &minor) != Success || major < 2) return false;
  int recordMajor = 0, recordMinor = 0;
  return XRecordQueryVersion(display, &recordMajor, &recordMinor) != 0;
}

bool X11InputMonitoring::preflight() {
  if (!connection_) return false;
  bool granted = inputMonitoringAvailable(connection_->display());
  connection_->scheduleDispatch();  // events read during the round trips
  return granted;
}

}  // namespace platform::x11
