// The faint panel that flashes over a captured area.
#pragma once

#include <chrono>
#include <functional>

#include "platform/geometry.h"

namespace platform {

class FeedbackPanel {
 public:
  virtual ~FeedbackPanel() = default;

  // Shows a white panel over frame (the bottom-left space of screen frames)
  // at the given alpha, in front of every other window, without taking the
  // focus and letting clicks through. False when no panel is shown: the
  // desktop cannot show that translucency, or the frame covers no pixel.
  virtual bool show(const Rect& frame, double alpha) = 0;

  // Animates the shown panel's alpha to the target over the duration along
  // the ease-out curve; done runs on the main queue when the animation ends.
  virtual void fade(double alpha, std::chrono::milliseconds duration,
                    std::function<void()> done) = 0;

  // Takes the panel off the screen.
  virtual void orderOut() = 0;
};

}  // namespace platform
