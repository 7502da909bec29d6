// The display mode: which display shows the frontmost application's front
// window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/exit.h"
#include "platform/window_list.h"

namespace framesqueeze {

// At most this many displays are looked at per window.
constexpr size_t maxDisplayCandidates = 16;

// The mode is asked for by any argument equal to "--display", anywhere.
bool wantsDisplay(std::span<const std::string_view> args);

// The display of the first window, front to back, that belongs to the
// frontmost application, lies on the ordinary window layer and meets at
// least one display: the display it overlaps most, the one reported
// earlier on a tie.
std::optional<uint32_t> locateDisplay(platform::WindowList& windows);

// Prints the display number and "\n" and ends with 0, or ends with 1 and
// prints nothing.
void showActiveDisplay(platform::WindowList& windows, int output, const common::ExitFunction& exit);

}  // namespace framesqueeze
