// CMYK JPEG rows as opaque RGBA, for every reader of JPEG files.
#pragma once

#include <cstdint>

namespace common {

// Adobe writes CMYK inverted, and that is what CMYK JPEGs in practice carry;
// inverted tells whether this file does (its Adobe marker).
inline void cmykRowToRgba(const uint8_t* cmyk, uint32_t width, bool inverted, uint8_t* rgba) {
  for (uint32_t x = 0; x < width; ++x) {
    unsigned c = cmyk[x * 4], m = cmyk[x * 4 + 1], y = cmyk[x * 4 + 2], k = cmyk[x * 4 + 3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    rgba[x * 4] = static_cast<uint8_t>(c * k / 255);
    rgba[x * 4 + 1] = static_cast<uint8_t>(m * k / 255);
    rgba[x * 4 + 2] = static_cast<uint8_t>(y * k / 255);
    rgba[x * 4 + 3] = 255;
  }
}

}  // namespace common
