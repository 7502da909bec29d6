#include "platform/x11/desktop.h"

#include "platform/linux/session.h"

namespace platform::x11 {
namespace {

// Without a display the screen list is empty and the pointer at the origin.
class NoScreens : public Screens {
 public:
  std::vector<Screen> screens() override { return {}; }
  std::optional<Screen> mainScreen() override { return std::nullopt; }
  Point pointer() override { return {}; }
  Rect displayBounds(uint32_t) override { return {}; }
};

}  // namespace

Connection* Desktop::connection() {
  if (!opened_) {
    opened_ = true;
    connection_ = Connection::open();
    if (connection_) connection_->attach(queue_, onLost_);
  }
  return connection_.get();
}

void Desktop::confirmServer() {
  if (connection_) XSync(connection_->display(), False);
}

Screens& Desktop::screens() {
  if (!screens_) {
    if (auto* c = connection()) {
      screens_ = std::make_unique<X11Screens>(*c);
    } else {
      static NoScreens none;
      return none;
    }
  }
  return *screens_;
}

ScreenRecording& Desktop::screenRecording() {
  // In a Wayland session a readable X root proves nothing (it shows only X
  // clients, the rest is black): never granted there.
  if (!screenRecording_)
    screenRecording_ = linux_desktop::waylandSession() ? std::make_unique<X11ScreenRecording>()
                                                       : std::make_unique<X11ScreenRecording>(
                                                             [this] { return connection(); },
                                                             [this] { return connection_.get(); });
  return *screenRecording_;
}

HotKeys& Desktop::hotKeys() {
  if (!hotKeys_) hotKeys_ = std::make_unique<X11HotKeys>(connection());
  return *hotKeys_;
}

}  // namespace platform::x11
