#include "platform/x11/screen_recording.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace platform::x11 {
namespace {

bool rootReadable(xcb_connection_t* xcb, xcb_window_t root) {
  auto cookie = xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, 1, 1, ~0u);
  xcb_generic_error_t* error = nullptr;
  xcb_get_image_reply_t* reply = xcb_get_image_reply(xcb, cookie, &error);
  bool granted = reply != nullptr && error == nullptr;
  std::free(reply);
  std::free(error);
  return granted;
}

}  // namespace

bool rootReadable() {
  int screen = 0;
  xcb_connection_t* xcb = xcb_connect(nullptr, &screen);
  bool granted = false;
  if (!xcb_connection_has_error(xcb)) {
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(xcb));
    for (int i = 0; i < screen && roots.rem > 0; ++i) xcb_screen_next(&roots);
    if (roots.rem > 0) granted = rootReadable(xcb, roots.data->root);
  }
  xcb_disconnect(xcb);
  return granted;
}

bool X11ScreenRecording::preflight() {
  Connection* connection = open_ ? open_() : nullptr;
  return connection && ask(*connection);
}

bool X11ScreenRecording::preflightAlone() {
  if (!open_) return false;
  if (Connection* connection = current_()) return ask(*connection);
  return rootReadable();
}

bool X11ScreenRecording::ask(Connection& connection) {
  bool granted = rootReadable(connection.xcb(), static_cast<xcb_window_t>(connection.root()));
  connection.scheduleDispatch();  // events read during the round trip
  return granted;
}

}  // namespace platform::x11
