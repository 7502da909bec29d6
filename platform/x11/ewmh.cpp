#include "platform/x11/ewmh.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <X11/Xlib-xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <unordered_set>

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

template <typename T>
struct FreeReply {
  void operator()(T* p) const { std::free(p); }
};

// For each window, the child of the root that holds it (its frame when a
// window manager reparented it), or None. The tree is climbed one level at a
// time for all windows at once, each window asked once, the requests of a
// level sent together: a long list costs a few round trips, not one per
// window and level.
std::vector<Window> topLevels(Connection& connection, const std::vector<Window>& windows) {
  xcb_connection_t* c = connection.xcb();
  std::vector<Window> current = windows, top(windows.size(), None);
  std::vector<bool> open(windows.size(), true);
  std::unordered_map<Window, Window> parentOf;  // None: not in the tree
  for (int depth = 0; depth < 64; ++depth) {
    std::vector<Window> ask;
    for (size_t i = 0; i < current.size(); ++i)
      if (open[i] && parentOf.emplace(current[i], None).second) ask.push_back(current[i]);
    if (ask.empty() && std::find(open.begin(), open.end(), true) == open.end()) break;
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(ask.size());
    for (Window w : ask) cookies.push_back(xcb_query_tree(c, xcb_window_t(w)));
    for (size_t k = 0; k < ask.size(); ++k) {
      xcb_generic_error_t* error = nullptr;
      std::unique_ptr<xcb_query_tree_reply_t, FreeReply<xcb_query_tree_reply_t>> reply(
          xcb_query_tree_reply(c, cookies[k], &error));
      std::free(error);
      if (reply) parentOf[ask[k]] = reply->parent;
    }
    for (size_t i = 0; i < current.size(); ++i) {
      if (!open[i]) continue;
      Window parent = parentOf[current[i]];
      if (parent == connection.root()) {
        top[i] = current[i];
        open[i] = false;
      } else if (parent == None) {
        open[i] = false;
      } else {
        current[i] = parent;
      }
    }
  }
  return top;
}

// A list another client wrote may name a window many times; the topmost
// mention (the last, bottom to top) is where the window stands.
std::vector<Window> withoutRepeats(const std::vector<unsigned long>& list) {
  std::unordered_set<Window> seen;
  std::vector<Window> result;
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (seen.insert(static_cast<Window>(*it)).second) result.push_back(static_cast<Window>(*it));
  std::reverse(result.begin(), result.end());
  return result;
}

}  // namespace

std::optional<std::vector<Window>> stackedClients(Connection& connection) {
  if (hasWindowList(connection, "_NET_CLIENT_LIST_STACKING"))
    return withoutRepeats(
        cardinalProperty(connection, connection.root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW));
  if (!hasWindowList(connection, "_NET_CLIENT_LIST")) return std::nullopt;
  std::vector<Window> clients =
      withoutRepeats(cardinalProperty(connection, connection.root(), "_NET_CLIENT_LIST", XA_WINDOW));
  // QueryTree lists the root's children bottom to top. Its count field has
  // 16 bits, so with 65,536 children or more only the reply's length tells
  // them all (and Xlib, which trusts the count, would leave the rest of the
  // reply unread and abort on its next one): plain xcb here.
  std::unordered_map<Window, long> stackingIndex;
  {
    xcb_connection_t* c = connection.xcb();
    xcb_generic_error_t* error = nullptr;
    std::unique_ptr<xcb_query_tree_reply_t, FreeReply<xcb_query_tree_reply_t>> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(connection.root())), &error));
    std::free(error);
    if (tree) {
      auto* children = xcb_query_tree_children(tree.get());
      size_t count = std::max<size_t>(tree->children_len, tree->length);
      for (size_t i = 0; i < count; ++i) stackingIndex[children[i]] = long(i);
    }
  }
  std::vector<Window> tops = topLevels(connection, clients);
  std::vector<std::pair<long, Window>> ordered;
  for (size_t i = 0; i < clients.size(); ++i) {
    auto found = stackingIndex.find(tops[i]);
    // A client the tree does not hold (gone meanwhile) goes to the bottom.
    ordered.emplace_back(found == stackingIndex.end() ? -1 : found->second, clients[i]);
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
  return clientPid(connection, window);
}

std::optional<pid_t> clientPid(Connection& connection, Window window) {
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
