#include "platform/x11/monitors.h"

#include <X11/extensions/Xrandr.h>

namespace platform::x11 {

std::vector<Monitor> listMonitors(Connection& connection) {
  std::vector<Monitor> result;
  int count = 0;
  int eventBase = 0, errorBase = 0;
  if (XRRQueryExtension(connection.display(), &eventBase, &errorBase)) {
    XRRMonitorInfo* monitors = XRRGetMonitors(connection.display(), connection.root(), True, &count);
    for (int i = 0; i < count; ++i) {
      Monitor m;
      m.number = static_cast<uint32_t>(monitors[i].name);
      m.primary = monitors[i].primary;
      m.x = monitors[i].x;
      m.y = monitors[i].y;
      m.width = monitors[i].width;
      m.height = monitors[i].height;
      if (m.primary)
        result.insert(result.begin(), m);
      else
        result.push_back(m);
    }
    if (monitors) XRRFreeMonitors(monitors);
  }
  if (result.empty()) {
    Screen* screen = DefaultScreenOfDisplay(connection.display());
    result.push_back({0, true, 0, 0, WidthOfScreen(screen), HeightOfScreen(screen)});
  }
  connection.scheduleDispatch();
  return result;
}

Rect rootToGlobal(const Rect& root, const Monitor& primary) {
  return {root.x - primary.x, root.y - primary.y, root.width, root.height};
}

Rect globalBounds(const Monitor& monitor, const Monitor& primary) {
  return rootToGlobal({double(monitor.x), double(monitor.y), double(monitor.width),
                       double(monitor.height)},
                      primary);
}

}  // namespace platform::x11
