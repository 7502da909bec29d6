// The process's one X connection: atoms, event dispatch on the main queue,
// and the notice of a lost server.
#pragma once

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/main_queue.h"

namespace platform::x11 {

class Connection {
 public:
  using Handler = std::function<void(XEvent&)>;

  // Opens the display named by DISPLAY (or the given name); nothing when
  // there is no X server to talk to. Xlib's printing error handlers are
  // replaced by silent ones.
  static std::unique_ptr<Connection> open(const char* name = nullptr);
  ~Connection();

  Display* display() const { return display_; }
  xcb_connection_t* xcb() const { return xcb_; }
  Window root() const { return root_; }
  int fd() const { return ConnectionNumber(display_); }

  Atom atom(const std::string& name);

  // Every event read from the server goes to every handler.
  void addHandler(Handler handler);

  // Watches the connection's descriptor on the queue; onLost runs (and must
  // end the process) when the server goes away.
  void attach(common::MainQueue& queue, std::function<void()> onLost);

  // Reads what the server sent and hands out every queued event.
  void dispatchPending();

  // Events can land in Xlib's queue during a round trip without the
  // descriptor becoming readable again; services call this after their
  // requests so that such events still reach the handlers.
  void scheduleDispatch();

 private:
  explicit Connection(Display* display);
  Display* display_;
  xcb_connection_t* xcb_;
  Window root_;
  std::unordered_map<std::string, Atom> atoms_;
  std::vector<Handler> handlers_;
  common::MainQueue* queue_ = nullptr;
  bool dispatchScheduled_ = false;
};

}  // namespace platform::x11
