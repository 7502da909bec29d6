// Where on the desktop a capture was taken.
#pragma once

#include <optional>

#include "common/event_line.h"
#include "platform/geometry.h"
#include "platform/screens.h"

namespace grab {

// The origin record {"x","y","width","height","displayId"} in the global
// top-left space: the given rectangle with the screen it overlaps most, or,
// without one, the whole screen under the pointer. An empty object when no
// screen can be found.
common::Record captureOrigin(platform::Screens& screens,
                             std::optional<platform::Rect> rect = std::nullopt);

}  // namespace grab
