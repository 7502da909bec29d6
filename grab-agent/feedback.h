// The capture feedback's request and constants.
#pragma once

#include <chrono>
#include <string>

#include "common/event_line.h"

namespace grab {

// The sound theme's event for a taken screenshot.
inline constexpr const char* kShutterSound = "screen-capture";
// The panel starts this faint and fades to nothing, eased out.
inline constexpr double kFlashAlpha = 0.12;
inline constexpr std::chrono::milliseconds kFlashFade{180};
// The feedback mode ends this long after it started, whatever happened.
inline constexpr std::chrono::milliseconds kFeedbackLifetime{220};

// The feedback request in the mode's JSON text: the object it holds, or the
// empty record for anything else (not JSON, not UTF-8, an array, a scalar).
common::Record feedbackRequest(const std::string& text);

}  // namespace grab
