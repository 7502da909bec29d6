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

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace testsupport
