// The X11 services of one process, opened on first use, so that modes that
// never touch the desktop never pay for a connection.
#pragma once

#include <functional>
#include <memory>

#include "common/main_queue.h"
#include "platform/x11/connection.h"
#include "platform/x11/hot_keys.h"
#include "platform/x11/screen_recording.h"
#include "platform/x11/screens.h"

namespace platform::x11 {

class Desktop {
 public:
  // onLost runs when the server goes away after the connection was opened.
  Desktop(common::MainQueue& queue, std::function<void()> onLost)
      : queue_(queue), onLost_(std::move(onLost)) {}

  // Nothing when no X server can be reached.
  Connection* connection();
  Screens& screens();
  ScreenRecording& screenRecording();
  HotKeys& hotKeys();
  // One round trip on an open connection, so that a server that has gone
  // away is noticed now (onLost runs) rather than at the queue's next look.
  void confirmServer();

 private:
  common::MainQueue& queue_;
  std::function<void()> onLost_;
  bool opened_ = false;
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<X11Screens> screens_;
  std::unique_ptr<X11ScreenRecording> screenRecording_;
  std::unique_ptr<X11HotKeys> hotKeys_;
};

}  // namespace platform::x11
