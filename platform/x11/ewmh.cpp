#include "platform/x11/ewmh.h"

#include <X11/Xatom.h>

namespace platform::x11 {

std::vector<unsigned long> cardinalProperty(Connection& connection, Window window,
                                            const char* name, Atom type) {
  std::vector<unsigned long> values;
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(connection.display(), window, connection.atom(name), 0, 1 << 16, False,
                         type, &actualType, &format, &count, &after, &data) == Success &&
      data && actualType == type && format == 32) {
    // Xlib hands 32-bit items out as longs.
    auto items = reinterpret_cast<unsigned long*>(data);
    values.assign(items, items + count);
  }
  if (data) XFree(data);
  connection.scheduleDispatch();
  return values;
}

std::optional<Window> activeWindow(Connection& connection) {
  auto values = cardinalProperty(connection, connection.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (values.empty() || values[0] == None) return std::nullopt;
  return static_cast<Window>(values[0]);
}

std::optional<Rect> windowRootRect(Connection& connection, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(connection.display(), window, &attributes)) return std::nullopt;
  int x = 0, y = 0;
  Window child = None;
  if (!XTranslateCoordinates(connection.display(), window, connection.root(), 0, 0, &x, &y,
                             &child))
    return std::nullopt;
  connection.scheduleDispatch();
  return Rect{double(x), double(y), double(attributes.width), double(attributes.height)};
}

}  // namespace platform::x11
