// The encoding ladder done the plain way: every quality encoded whole into a
// growing memory buffer, one after the other, on one thread. The tool's
// output must match it byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "frame-squeeze/frame.h"

namespace framesqueeze::testing {

struct NaiveResult {
  std::vector<uint8_t> jpeg;
  int step = 0;          // 0 for the frame's own size
  int qualityIndex = 0;  // into qualityLadder
  uint32_t width = 0, height = 0;
};

std::optional<NaiveResult> naiveLadder(const FrameView& frame, size_t maxBytes);

// One whole encode with the encoder's defaults.
std::vector<uint8_t> naiveEncode(const FrameView& frame, int quality);

}  // namespace framesqueeze::testing
