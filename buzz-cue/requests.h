// Haptic requests: one line of standard input, fields separated by ":".
#pragma once

#include <optional>
#include <string_view>

#include "platform/haptics.h"

namespace buzz {

struct HapticRequest {
  platform::HapticPattern pattern;
  bool twice = false;  // a generic tap follows 0.08 s later
};

// Empty fields are dropped; the first names the pattern (exactly, case
// matters), and "twice" as the last field asks for the second tap. Nothing
// for an empty line or an unknown pattern.
std::optional<HapticRequest> parseRequest(std::string_view line);

}  // namespace buzz
