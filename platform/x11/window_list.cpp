#include "platform/x11/window_list.h"

#include <X11/Xatom.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/x11/ewmh.h"

namespace platform::x11 {
namespace {

// Window layers in the sense of the window list: 0 for ordinary application
// windows, the rest above (or, for the desktop, below) them.
constexpr int64_t desktopLayer = -2147483623;
constexpr int64_t floatingLayer = 3;
constexpr int64_t dockLayer = 20;
constexpr int64_t popUpMenuLayer = 101;
constexpr int64_t helpLayer = 200;
constexpr int64_t draggingLayer = 500;

// The first window type we know, as a layer; without a (known) type a
// managed window is normal, a transient one too.
int64_t layerOfTypes(Connection& connection, const std::vector<xcb_atom_t>& windowTypes) {
  static const std::pair<const char*, int64_t> types[] = {
      {"_NET_WM_WINDOW_TYPE_NORMAL", 0},
      {"_NET_WM_WINDOW_TYPE_DESKTOP", desktopLayer},
      {"_NET_WM_WINDOW_TYPE_DOCK", dockLayer},
      {"_NET_WM_WINDOW_TYPE_TOOLBAR", floatingLayer},
      {"_NET_WM_WINDOW_TYPE_MENU", floatingLayer},
      {"_NET_WM_WINDOW_TYPE_UTILITY", floatingLayer},
      {"_NET_WM_WINDOW_TYPE_SPLASH", floatingLayer},
      // An application's dialog is one of its ordinary windows here.
      {"_NET_WM_WINDOW_TYPE_DIALOG", 0},
      {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", popUpMenuLayer},
      {"_NET_WM_WINDOW_TYPE_POPUP_MENU", popUpMenuLayer},
      {"_NET_WM_WINDOW_TYPE_COMBO", popUpMenuLayer},
      {"_NET_WM_WINDOW_TYPE_TOOLTIP", helpLayer},
      {"_NET_WM_WINDOW_TYPE_NOTIFICATION", helpLayer},
      {"_NET_WM_WINDOW_TYPE_DND", draggingLayer},
  };
  for (xcb_atom_t atom : windowTypes) {
    for (auto& [name, layer] : types)
      if (atom == connection.atom(name)) return layer;
  }
  return 0;
}

template <typename T>
struct FreeReply {
  void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

// A reply, or nothing when the request failed (the window is gone).
template <typename T, typename Cookie, typename Get>
Reply<T> replyOf(xcb_connection_t* c, Cookie cookie, Get get) {
  xcb_generic_error_t* error = nullptr;
  Reply<T> reply(get(c, cookie, &error));
  std::free(error);
  return reply;
}

std::vector<xcb_atom_t> atomItems(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32) return {};
  auto* items = static_cast<const xcb_atom_t*>(
      xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(reply)));
  return {items, items + reply->value_len};
}

// What one window tells about itself, read together with the others'.
struct WindowFacts {
  bool onScreen = false;
  int64_t layer = 0;
  std::optional<pid_t> pid;  // _NET_WM_PID from this host
  std::optional<Rect> rootRect;
};

// The requests for a batch of windows go out together and their replies
// are read afterwards: a window list of any length costs a few round trips
// instead of several per window.
std::vector<WindowFacts> readWindows(Connection& connection, const std::vector<Window>& windows) {
  xcb_connection_t* c = connection.xcb();
  const xcb_window_t root = xcb_window_t(connection.root());
  const xcb_atom_t state = xcb_atom_t(connection.atom("_NET_WM_STATE"));
  const xcb_atom_t hidden = xcb_atom_t(connection.atom("_NET_WM_STATE_HIDDEN"));
  const xcb_atom_t type = xcb_atom_t(connection.atom("_NET_WM_WINDOW_TYPE"));
  const xcb_atom_t pidAtom = xcb_atom_t(connection.atom("_NET_WM_PID"));
  struct Cookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t state, type, pid, machine;
  };
  struct Place {
    size_t index;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t position;
  };
  constexpr size_t kBatch = 1024;  // bounds what waits in the connection
  std::vector<WindowFacts> facts(windows.size());
  std::vector<Cookies> cookies;
  std::vector<Place> places;
  for (size_t first = 0; first < windows.size(); first += kBatch) {
    size_t last = std::min(windows.size(), first + kBatch);
    cookies.clear();
    for (size_t i = first; i < last; ++i) {
      xcb_window_t w = xcb_window_t(windows[i]);
      cookies.push_back({xcb_get_window_attributes(c, w),
                         xcb_get_property(c, 0, w, state, XCB_ATOM_ATOM, 0, 1024),
                         xcb_get_property(c, 0, w, type, XCB_ATOM_ATOM, 0, 1024),
                         xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                         xcb_get_property(c, 0, w, XCB_ATOM_WM_CLIENT_MACHINE,
                                          XCB_GET_PROPERTY_TYPE_ANY, 0, 64)});
    }
    for (size_t i = first; i < last; ++i) {
      const Cookies& k = cookies[i - first];
      WindowFacts& f = facts[i];
      auto attributes = replyOf<xcb_get_window_attributes_reply_t>(
          c, k.attributes, xcb_get_window_attributes_reply);
      auto stateReply = replyOf<xcb_get_property_reply_t>(c, k.state, xcb_get_property_reply);
      auto typeReply = replyOf<xcb_get_property_reply_t>(c, k.type, xcb_get_property_reply);
      auto pidReply = replyOf<xcb_get_property_reply_t>(c, k.pid, xcb_get_property_reply);
      auto machine = replyOf<xcb_get_property_reply_t>(c, k.machine, xcb_get_property_reply);
      f.onScreen = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      for (xcb_atom_t a : atomItems(stateReply.get()))
        if (a == hidden) f.onScreen = false;
      f.layer = layerOfTypes(connection, atomItems(typeReply.get()));
      if (pidReply && pidReply->type == XCB_ATOM_CARDINAL && pidReply->format == 32 &&
          pidReply->value_len >= 1 && machine && machine->format == 8) {
        uint32_t value = *static_cast<uint32_t*>(xcb_get_property_value(pidReply.get()));
        std::string_view host(static_cast<const char*>(xcb_get_property_value(machine.get())),
                              size_t(xcb_get_property_value_length(machine.get())));
        if (value > 0 && value <= 0x7fffffff && namesThisHost(host)) f.pid = pid_t(value);
      }
    }
    // Positions only where they can matter: the server looks through all of
    // the root's children to answer a translation.
    places.clear();
    for (size_t i = first; i < last; ++i) {
      if (!facts[i].onScreen || facts[i].layer == desktopLayer) continue;
      xcb_window_t w = xcb_window_t(windows[i]);
      places.push_back(
          {i, xcb_get_geometry(c, w), xcb_translate_coordinates(c, w, root, 0, 0)});
    }
    for (const Place& p : places) {
      auto geometry = replyOf<xcb_get_geometry_reply_t>(c, p.geometry, xcb_get_geometry_reply);
      auto position = replyOf<xcb_translate_coordinates_reply_t>(c, p.position,
                                                                 xcb_translate_coordinates_reply);
      if (geometry && position)
        facts[p.index].rootRect = Rect{double(position->dst_x), double(position->dst_y),
                                       double(geometry->width), double(geometry->height)};
    }
  }
  return facts;
}

}  // namespace

const std::vector<Monitor>& X11WindowList::monitors() {
  if (!monitors_) monitors_ = listMonitors(connection_);
  return *monitors_;
}

std::optional<pid_t> X11WindowList::frontmostProcessId() {
  auto window = activeWindow(connection_);
  if (!window) return std::nullopt;
  return windowPid(connection_, *window);
}

std::optional<std::vector<WindowDescription>> X11WindowList::onScreenWindows() {
  auto stacking = stackedClients(connection_);
  if (!stacking) return std::nullopt;
  const Monitor& primary = monitors().front();
  // The property runs bottom to top; the list runs front to back.
  std::vector<Window> windows(stacking->rbegin(), stacking->rend());
  auto facts = readWindows(connection_, windows);
  // The server's record of a client's process, asked once per client: the
  // bits above the resource mask name the client.
  const unsigned long clientBits = ~static_cast<unsigned long>(
      xcb_get_setup(connection_.xcb())->resource_id_mask);
  std::unordered_map<unsigned long, std::optional<pid_t>> clientPids;
  std::vector<WindowDescription> result;
  for (size_t i = 0; i < windows.size(); ++i) {
    const WindowFacts& f = facts[i];
    if (!f.onScreen || f.layer == desktopLayer) continue;
    WindowDescription description;
    description.layer = f.layer;
    description.ownerPid = f.pid;
    if (!description.ownerPid) {
      auto [known, added] = clientPids.try_emplace(windows[i] & clientBits);
      if (added) known->second = clientPid(connection_, windows[i]);
      description.ownerPid = known->second;
    }
    if (f.rootRect) description.bounds = rootToGlobal(*f.rootRect, primary);
    result.push_back(description);
  }
  connection_.scheduleDispatch();
  return result;
}

std::optional<std::vector<uint32_t>> X11WindowList::displaysWithRect(const Rect& rect,
                                                                     size_t maxCount) {
  const auto& all = monitors();
  std::vector<uint32_t> result;
  for (auto& m : all) {
    if (result.size() >= maxCount) break;
    // A monitor without a name atom cannot be told apart from "no display".
    if (m.number == 0) continue;
    if (globalBounds(m, all.front()).overlapArea(rect) > 0) result.push_back(m.number);
  }
  return result;
}

Rect X11WindowList::displayBounds(uint32_t display) {
  const auto& all = monitors();
  for (auto& m : all)
    if (m.number == display && display != 0) return globalBounds(m, all.front());
  return {};
}

}  // namespace platform::x11
