#include "platform/x11/active_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <fstream>

#include "common/utf8_text.h"

#include "platform/x11/ewmh.h"

namespace platform::x11 {
namespace {

// WM_CLASS is Latin-1 text.
std::string latin1ToUtf8(const char* text) {
  std::string out;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
    if (*c < 0x80) {
      out.push_back(static_cast<char>(*c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (*c >> 6)));
      out.push_back(static_cast<char>(0x80 | (*c & 0x3F)));
    }
  }
  return out;
}

std::string utf8Property(Connection& connection, Window window, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string value;
  if (XGetWindowProperty(connection.display(), window, connection.atom(name), 0, 1024, False,
                         connection.atom("UTF8_STRING"), &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 8 && type == connection.atom("UTF8_STRING"))
    value.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return value;
}

// The kernel keeps at most this many bytes of a process name, cut wherever
// that falls.
constexpr size_t kProcessNameBytes = 15;
// Names and identifiers far longer than any real one are cut here (a file
// name, and so a desktop-file ID, is at most this long).
constexpr size_t kMaxNameBytes = 255;

std::optional<std::string> processName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!comm || !std::getline(comm, name) || name.empty()) return std::nullopt;
  return common::validUtf8(name, name.size() >= kProcessNameBytes);
}

// Event lines carry valid UTF-8 only, of a sane length.
std::optional<std::string> fit(const std::optional<std::string>& text) {
  if (!text) return text;
  return common::validUtf8(*text, false, kMaxNameBytes);
}

}  // namespace

namespace {

// Whether the window still exists. Asked before and after the window is read:
// a dead window's id still names its client's slot, so the server's record of
// the client behind it may be another (even this) process.
bool alive(Connection& connection, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(connection.display(), window, &attributes) != 0;
}

}  // namespace

std::optional<RunningApplication> X11Workspace::describe(Window window) {
  if (!alive(connection_, window)) return std::nullopt;
  linux_desktop::WindowIdentity identity;
  identity.applicationId = utf8Property(connection_, window, "_GTK_APPLICATION_ID");
  XClassHint hint{};
  if (XGetClassHint(connection_.display(), window, &hint)) {
    if (hint.res_name) identity.instance = latin1ToUtf8(hint.res_name);
    if (hint.res_class) identity.className = latin1ToUtf8(hint.res_class);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  connection_.scheduleDispatch();

  RunningApplication app;
  if (auto entry = directory_.find(identity)) {
    app.localizedName = entry->name;
    app.bundleIdentifier = entry->id;
  } else if (!identity.className.empty()) {
    app.localizedName = identity.className;
  } else if (auto pid = windowPid(connection_, window)) {
    app.localizedName = processName(*pid);
  }
  if (!alive(connection_, window)) return std::nullopt;
  app.localizedName = fit(app.localizedName);
  app.bundleIdentifier = fit(app.bundleIdentifier);
  return app;
}

X11Workspace::Key X11Workspace::keyOf(const RunningApplication& app) {
  return {app.localizedName.value_or(""), app.bundleIdentifier.value_or("")};
}

std::optional<RunningApplication> X11Workspace::activeApplication() {
  auto window = activeWindow(connection_);
  if (!window) return std::nullopt;
  return describe(*window);
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
  auto app = activeApplication();
  if (!app) reported_.reset();
  return app;
}

void X11Workspace::reported(const RunningApplication& app) { reported_ = keyOf(app); }

void X11Workspace::observeActivations(std::function<void()> onActivation) {
  onActivation_ = std::move(onActivation);
  Display* display = connection_.display();
  XWindowAttributes attributes{};
  long mask = XGetWindowAttributes(display, connection_.root(), &attributes)
                  ? attributes.your_event_mask
                  : 0;
  XSelectInput(display, connection_.root(), mask | PropertyChangeMask);
  const Atom active = connection_.atom("_NET_ACTIVE_WINDOW");
  connection_.addHandler([this, active](XEvent& event) {
    if (event.type == PropertyNotify && event.xproperty.window == connection_.root() &&
        event.xproperty.atom == active)
      activeWindowChanged();
  });
  connection_.scheduleDispatch();
}

void X11Workspace::activeWindowChanged() {
  using namespace std::chrono_literals;
  auto app = activeApplication();
  if (!app) {
    if (!noWindow_)
      noWindow_ = queue_.after(150ms, [this] {
        noWindow_ = {};
        if (!activeWindow(connection_)) reported_.reset();
      });
    return;
  }
  noWindow_.cancel();
  noWindow_ = {};
  if (reported_ && *reported_ == keyOf(*app)) return;
  if (onActivation_) onActivation_();
}

}  // namespace platform::x11
