// Small images made in the test, in each container format.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct Rgba {
  uint8_t r, g, b, a;
};
using Pixels = std::function<Rgba(uint32_t x, uint32_t y)>;

// 8-bit RGBA PNG with straight alpha.
std::vector<uint8_t> pngBytes(uint32_t width, uint32_t height, const Pixels& pixels);
// PNG of raw samples in one of libpng's simplified formats (PNG_FORMAT_GRAY, ...).
std::vector<uint8_t> pngOfFormat(uint32_t width, uint32_t height, uint32_t format,
                                 const std::vector<uint8_t>& samples);
// Baseline RGB JPEG (alpha ignored).
std::vector<uint8_t> jpegBytes(uint32_t width, uint32_t height, const Pixels& pixels,
                               int quality = 95);
// RGBA TIFF with unassociated alpha, one page per entry.
std::vector<uint8_t> tiffBytes(uint32_t width, uint32_t height, const std::vector<Pixels>& pages);

// A TIFF of raw samples in a chosen layout; sample(x, y, s) gives sample s
// of a pixel, in the low bits bits (planar: one plane per sample).
struct TiffLayout {
  uint32_t width = 0, height = 0;
  uint16_t photometric = 2;  // PHOTOMETRIC_RGB
  uint16_t bits = 8, samples = 3;
  int extraSample = -1;       // EXTRASAMPLE_* of the last sample; -1: none
  bool planar = false;        // one plane per sample
  uint32_t tile = 0;          // tile side (a multiple of 16); 0: strips
  uint32_t rowsPerStrip = 0;  // 0: one strip
  uint16_t orientation = 1;
  uint16_t compression = 1;
  std::vector<uint16_t> colourMap{};  // red, then green, then blue entries
};
std::vector<uint8_t> tiffOfLayout(const TiffLayout& layout,
                                  const std::function<uint16_t(uint32_t, uint32_t, int)>& sample);

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace testsupport
