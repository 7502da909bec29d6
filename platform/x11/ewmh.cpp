#include "platform/x11/ewmh.h"

#include <X11/Xatom.h>
#include <X11/extensions/XRes.h>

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

std::optional<pid_t> windowPid(Connection& connection, Window window) {
  auto values = cardinalProperty(connection, window, "_NET_WM_PID", XA_CARDINAL);
  if (!values.empty() && values[0] > 0 && values[0] <= 0x7fffffff)
    return static_cast<pid_t>(values[0]);
  // Clients need not set _NET_WM_PID; the server knows local clients' pids.
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XResQueryExtension(connection.display(), &eventBase, &errorBase) ||
      !XResQueryVersion(connection.display(), &major, &minor) ||
      (major < 1 || (major == 1 && minor < 2)))
    return std::nullopt;
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* ids = nullptr;
  std::optional<pid_t> pid;
  if (XResQueryClientIds(connection.display(), 1, &spec, &count, &ids) == Success) {
    for (long i = 0; i < count && !pid; ++i) {
      pid_t found = XResGetClientPid(&ids[i]);
      if (found > 0) pid = found;
    }
  }
  if (ids) XResClientIdsDestroy(count, ids);
  connection.scheduleDispatch();
  return pid;
}

}  // namespace platform::x11
