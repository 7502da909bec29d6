// A frame in memory: rows top to bottom, 4 bytes per pixel in the order
// blue, green, red, then a fourth byte the encoder ignores (alpha in the
// input, nothing after a reduction). Colour is premultiplied, so it already
// is the colour over black.
#pragma once

#include <cstddef>
#include <cstdint>

namespace framesqueeze {

struct FrameView {
  const uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;

  size_t rowBytes() const { return size_t{width} * 4; }
  size_t byteCount() const { return rowBytes() * height; }
  const uint8_t* row(uint32_t y) const { return pixels + rowBytes() * y; }
};

}  // namespace framesqueeze
