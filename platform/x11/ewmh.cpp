#include "platform/x11/ewmh.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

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

namespace {

// Whether the root carries the property as a list of windows.
bool hasWindowList(Connection& connection, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool present =
      XGetWindowProperty(connection.display(), connection.root(), connection.atom(name), 0, 0,
                         False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      type == XA_WINDOW;
  if (data) XFree(data);
  return present;
}

// The child of the root that holds the window (its frame when a window
// manager reparented it), or None.
Window topLevel(Connection& connection, Window window) {
  for (int depth = 0; depth < 64; ++depth) {
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(connection.display(), window, &root, &parent, &children, &count)) return None;
    if (children) XFree(children);
    if (parent == connection.root()) return window;
    if (parent == None) return None;
    window = parent;
  }
  return None;
}

}  // namespace

std::optional<std::vector<Window>> stackedClients(Connection& connection) {
  std::vector<Window> clients;
  if (hasWindowList(connection, "_NET_CLIENT_LIST_STACKING")) {
    for (auto w :
         cardinalProperty(connection, connection.root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW))
      clients.push_back(static_cast<Window>(w));
    return clients;
  }
  if (!hasWindowList(connection, "_NET_CLIENT_LIST")) return std::nullopt;
  for (auto w : cardinalProperty(connection, connection.root(), "_NET_CLIENT_LIST", XA_WINDOW))
    clients.push_back(static_cast<Window>(w));
  // XQueryTree lists the root's children bottom to top.
  Window root = None, parent = None, *children = nullptr;
  unsigned count = 0;
  std::unordered_map<Window, long> stackingIndex;
  if (XQueryTree(connection.display(), connection.root(), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) stackingIndex[children[i]] = long(i);
  }
  if (children) XFree(children);
  std::vector<std::pair<long, Window>> ordered;
  for (Window client : clients) {
    auto found = stackingIndex.find(topLevel(connection, client));
    // A client the tree does not hold (gone meanwhile) goes to the bottom.
    ordered.emplace_back(found == stackingIndex.end() ? -1 : found->second, client);
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](auto& a, auto& b) { return a.first < b.first; });
  clients.clear();
  for (auto& [index, client] : ordered) clients.push_back(client);
  connection.scheduleDispatch();
  return clients;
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

bool namesThisHost(std::string_view machine) {
  char buffer[256] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0 || machine.empty()) return false;
  std::string_view host(buffer);
  // One side may be the fully qualified name of the other.
  auto qualifies = [](std::string_view longer, std::string_view shorter) {
    return longer.size() > shorter.size() && longer.substr(0, shorter.size()) == shorter &&
           longer[shorter.size()] == '.';
  };
  return machine == host || qualifies(machine, host) || qualifies(host, machine);
}

namespace {

// WM_CLIENT_MACHINE names this host: the window's _NET_WM_PID is a process
// here. Without it the number may be a process on another machine.
bool madeOnThisHost(Connection& connection, Window window) {
  XTextProperty machine{};
  bool here = false;
  if (XGetWMClientMachine(connection.display(), window, &machine) && machine.value &&
      machine.format == 8)
    here = namesThisHost(
        std::string_view(reinterpret_cast<const char*>(machine.value), machine.nitems));
  if (machine.value) XFree(machine.value);
  return here;
}

}  // namespace

std::optional<pid_t> windowPid(Connection& connection, Window window) {
  auto values = cardinalProperty(connection, window, "_NET_WM_PID", XA_CARDINAL);
  if (!values.empty() && values[0] > 0 && values[0] <= 0x7fffffff &&
      madeOnThisHost(connection, window))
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
