#include "platform/x11/feedback_panel.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "platform/ease_out.h"
#include "platform/x11/monitors.h"

namespace platform::x11 {
namespace {

// A frame is a handful of steps of a 0.18 s fade; about the refresh rate.
constexpr std::chrono::milliseconds kStep{16};

// The pixel rectangle a bottom-left frame covers on the root window, cut to
// the root; nothing when that leaves no pixel.
struct Pixels {
  int x, y, width, height;
};

std::optional<Pixels> rootPixels(Connection& connection, const Rect& frame) {
  auto monitors = listMonitors(connection);
  const Monitor& primary = monitors.front();
  // Bottom-left frames are anchored at the primary monitor's bottom edge.
  double left = primary.x + frame.x;
  double right = left + frame.width;
  double top = primary.y + primary.height - (frame.y + frame.height);
  double bottom = top + frame.height;
  if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) ||
      !std::isfinite(bottom))
    return std::nullopt;
  Screen* screen = DefaultScreenOfDisplay(connection.display());
  auto clampRound = [](double v, int limit) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0, double(limit))));
  };
  int x0 = clampRound(left, WidthOfScreen(screen));
  int x1 = clampRound(right, WidthOfScreen(screen));
  int y0 = clampRound(top, HeightOfScreen(screen));
  int y1 = clampRound(bottom, HeightOfScreen(screen));
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return Pixels{x0, y0, x1 - x0, y1 - y0};
}

// Input shapes need XFixes 2 (regions on windows) and SHAPE 1.1.
bool inputShapes(Display* display) {
  int event, error, major = 0, minor = 0;
  if (!XFixesQueryExtension(display, &event, &error)) return false;
  XFixesQueryVersion(display, &major, &minor);
  if (major < 2) return false;
  if (!XShapeQueryExtension(display, &event, &error)) return false;
  if (!XShapeQueryVersion(display, &major, &minor)) return false;
  return major > 1 || (major == 1 && minor >= 1);
}

}  // namespace

X11FeedbackPanel::~X11FeedbackPanel() { orderOut(); }

bool X11FeedbackPanel::compositing() {
  Display* display = connection_->display();
  std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  return XGetSelectionOwner(display, connection_->atom(name)) != None;
}

bool X11FeedbackPanel::show(const Rect& frame, double alpha) {
  if (!connection_ || window_) return false;
  if (!compositing() || !inputShapes(connection_->display())) return false;
  auto pixels = rootPixels(*connection_, frame);
  if (!pixels) return false;

  Display* display = connection_->display();
  // Atoms first: their round trips would otherwise split the requests from
  // the window's creation to its mapping.
  Atom pidAtom = connection_->atom("_NET_WM_PID");
  connection_->atom("_NET_WM_WINDOW_OPACITY");
  XVisualInfo visual;
  if (!XMatchVisualInfo(display, DefaultScreen(display), 24, TrueColor, &visual)) return false;
  colormap_ = XCreateColormap(display, connection_->root(), visual.visual, AllocNone);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;  // no frame, no focus, no window manager placement
  attributes.background_pixel = visual.red_mask | visual.green_mask | visual.blue_mask;  // white
  attributes.border_pixel = 0;
  attributes.colormap = colormap_;
  window_ =
      XCreateWindow(display, connection_->root(), pixels->x, pixels->y, unsigned(pixels->width),
                    unsigned(pixels->height), 0, 24, InputOutput, visual.visual,
                    CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWColormap, &attributes);

  // Clicks pass through: the window takes no input anywhere.
  XserverRegion empty = XFixesCreateRegion(display, nullptr, 0);
  XFixesSetWindowShapeRegion(display, window_, ShapeInput, 0, 0, empty);
  XFixesDestroyRegion(display, empty);

  XClassHint hint{const_cast<char*>("grab-agent"), const_cast<char*>("grab-agent")};
  XSetClassHint(display, window_, &hint);
  long pid = getpid();
  XChangeProperty(display, window_, pidAtom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  // The opacity is in place before the compositor first sees the window.
  setOpacity(alpha);
  XMapRaised(display, window_);
  connection_->scheduleDispatch();
  return true;
}

void X11FeedbackPanel::setOpacity(double alpha) {
  alpha_ = std::clamp(alpha, 0.0, 1.0);
  long opacity = std::lround(alpha_ * 0xFFFFFFFFu);
  XChangeProperty(connection_->display(), window_, connection_->atom("_NET_WM_WINDOW_OPACITY"),
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&opacity), 1);
}

void X11FeedbackPanel::fade(double alpha, std::chrono::milliseconds duration,
                            std::function<void()> done) {
  done_ = std::move(done);
  if (!window_ || duration.count() <= 0) {
    if (window_) setOpacity(alpha);
    queue_.post([this] {
      if (done_) std::exchange(done_, nullptr)();
    });
    return;
  }
  from_ = alpha_;
  to_ = alpha;
  start_ = std::chrono::steady_clock::now();
  duration_ = duration;
  timer_ = queue_.every(kStep, [this] { step(); });
}

void X11FeedbackPanel::step() {
  double time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_) /
                std::chrono::duration<double>(duration_);
  bool finished = time >= 1;
  setOpacity(from_ + (to_ - from_) * easeOut(finished ? 1 : time));
  // Stays in front of windows mapped since it was shown.
  if (!finished) XRaiseWindow(connection_->display(), window_);
  connection_->scheduleDispatch();
  if (finished) {
    timer_.cancel();
    if (done_) std::exchange(done_, nullptr)();
  }
}

void X11FeedbackPanel::orderOut() {
  timer_.cancel();
  if (!window_) return;
  Display* display = connection_->display();
  XUnmapWindow(display, window_);
  XDestroyWindow(display, window_);
  XFreeColormap(display, colormap_);
  window_ = 0;
  colormap_ = 0;
  connection_->scheduleDispatch();
}

}  // namespace platform::x11
