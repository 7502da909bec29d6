#include "platform/x11/screen_recording.h"

#include <cstdlib>

namespace platform::x11 {

bool X11ScreenRecording::preflight() {
  if (!connection_) return false;
  auto cookie = xcb_get_image(connection_->xcb(), XCB_IMAGE_FORMAT_Z_PIXMAP,
                              static_cast<xcb_drawable_t>(connection_->root()), 0, 0, 1, 1,
                              ~0u);
  xcb_generic_error_t* error = nullptr;
  xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_->xcb(), cookie, &error);
  bool granted = reply != nullptr && error == nullptr;
  std::free(reply);
  std::free(error);
  connection_->scheduleDispatch();  // events read during the round trip
  return granted;
}

}  // namespace platform::x11
