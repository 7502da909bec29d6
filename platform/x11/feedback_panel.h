#pragma once

#include <chrono>
#include <functional>

#include "common/main_queue.h"
#include "platform/feedback_panel.h"
#include "platform/x11/connection.h"

namespace platform::x11 {

// A depth-24 override-redirect white window with an empty input shape, made
// translucent through _NET_WM_WINDOW_OPACITY. Only a compositing manager
// shows that translucency; without one no panel is shown, since an opaque
// white flash is not the faint one that is meant.
class X11FeedbackPanel : public FeedbackPanel {
 public:
  // connection may be null (no display): no panel is ever shown.
  X11FeedbackPanel(Connection* connection, common::MainQueue& queue)
      : connection_(connection), queue_(queue) {}
  ~X11FeedbackPanel() override;

  bool show(const Rect& frame, double alpha) override;
  void fade(double alpha, std::chrono::milliseconds duration, std::function<void()> done) override;
  void orderOut() override;

 private:
  bool compositing();
  void setOpacity(double alpha);
  void step();

  Connection* connection_;
  common::MainQueue& queue_;
  unsigned long window_ = 0;
  unsigned long colormap_ = 0;
  double alpha_ = 0;

  // The running fade.
  double from_ = 0, to_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::duration duration_{};
  std::function<void()> done_;
  common::MainQueue::Timer timer_;
};

}  // namespace platform::x11
