#include "platform/x11/connection.h"

#include <X11/Xlib-xcb.h>

#include "common/exit.h"

namespace platform::x11 {
namespace {

std::function<void()> lostHandler;

int ignoreError(Display*, XErrorEvent*) { return 0; }

int connectionLost(Display*) {
  if (lostHandler) lostHandler();
  common::exitNow(1);
}

}  // namespace

std::unique_ptr<Connection> Connection::open(const char* name) {
  XSetErrorHandler(ignoreError);
  XSetIOErrorHandler(connectionLost);
  Display* display = XOpenDisplay(name);
  if (!display) return nullptr;
  return std::unique_ptr<Connection>(new Connection(display));
}

Connection::Connection(Display* display)
    : display_(display), xcb_(XGetXCBConnection(display)), root_(DefaultRootWindow(display)) {}

Connection::~Connection() { XCloseDisplay(display_); }

Atom Connection::atom(const std::string& name) {
  auto found = atoms_.find(name);
  if (found != atoms_.end()) return found->second;
  Atom value = XInternAtom(display_, name.c_str(), False);
  atoms_.emplace(name, value);
  return value;
}

void Connection::addHandler(Handler handler) { handlers_.push_back(std::move(handler)); }

void Connection::attach(common::MainQueue& queue, std::function<void()> onLost) {
  queue_ = &queue;
  lostHandler = std::move(onLost);
  queue.onReadable(fd(), [this] { dispatchPending(); });
  scheduleDispatch();
}

void Connection::dispatchPending() {
  dispatchScheduled_ = false;
  // XPending reads the socket; a closed connection ends in connectionLost.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    for (auto& handler : handlers_) handler(event);
  }
}

void Connection::scheduleDispatch() {
  XFlush(display_);
  // Also pulls in events that a reply read (checked xcb requests included)
  // left queued below Xlib, which XQLength would not count.
  if (!queue_ || dispatchScheduled_ || XEventsQueued(display_, QueuedAfterReading) == 0) return;
  dispatchScheduled_ = true;
  queue_->post([this] { dispatchPending(); });
}

}  // namespace platform::x11
