#include "platform/x11/screens.h"

#include "platform/x11/ewmh.h"
#include "platform/x11/monitors.h"

namespace platform::x11 {
namespace {

Screen toScreen(const Monitor& monitor, const Monitor& primary) {
  Rect global = globalBounds(monitor, primary);
  // Flip into the bottom-left space anchored at the primary's bottom edge.
  Rect frame{global.x, primary.height - (global.y + global.height), global.width, global.height};
  std::optional<uint32_t> number;
  if (monitor.number != 0) number = monitor.number;
  return {frame, number};
}

}  // namespace

std::vector<Screen> X11Screens::screens() {
  auto monitors = listMonitors(connection_);
  std::vector<Screen> result;
  for (auto& m : monitors) result.push_back(toScreen(m, monitors.front()));
  return result;
}

std::optional<Screen> X11Screens::mainScreen() {
  auto monitors = listMonitors(connection_);
  const Monitor& primary = monitors.front();
  const Monitor* best = &primary;
  if (auto window = activeWindow(connection_)) {
    if (auto rect = windowRootRect(connection_, *window)) {
      double bestArea = 0;
      for (auto& m : monitors) {
        Rect bounds{double(m.x), double(m.y), double(m.width), double(m.height)};
        double area = bounds.overlapArea(*rect);
        if (area > bestArea) bestArea = area, best = &m;
      }
    }
  }
  return toScreen(*best, primary);
}

Point X11Screens::pointer() {
  auto monitors = listMonitors(connection_);
  const Monitor& primary = monitors.front();
  Window rootReturn, childReturn;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned mask = 0;
  XQueryPointer(connection_.display(), connection_.root(), &rootReturn, &childReturn, &rootX,
                &rootY, &winX, &winY, &mask);
  connection_.scheduleDispatch();
  // The centre of the pixel under the pointer, so that a pixel belongs to
  // exactly the monitor that shows it.
  double gx = rootX - primary.x + 0.5;
  double gy = rootY - primary.y + 0.5;
  return {gx, primary.height - gy};
}

Rect X11Screens::displayBounds(uint32_t number) {
  auto monitors = listMonitors(connection_);
  for (auto& m : monitors) {
    if (m.number == number && number != 0) return globalBounds(m, monitors.front());
  }
  return {};
}

}  // namespace platform::x11
