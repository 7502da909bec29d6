// Small reductions of large images, made while the image is decoded row by
// row, so that a full-screen capture never needs its full-size bitmap.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/image.h"

namespace common {

// Area (box) averaging of premultiplied RGBA rows into a fixed target size;
// each target pixel is the mean of the source pixels it covers (a source
// pixel repeats when the target is larger).
class AreaReducer {
 public:
  AreaReducer(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width, uint32_t height);
  // Rows in any order; each exactly once.
  void addRow(uint32_t y, const uint8_t* rgba);
  Image finish() const;

 private:
  uint32_t width_, height_;
  std::vector<std::pair<uint32_t, uint32_t>> columns_, rows_;
  std::vector<uint64_t> sums_, rowSums_;
};

struct ReducedImage {
  uint32_t sourceWidth = 0;
  uint32_t sourceHeight = 0;
  Image image;  // width x height, premultiplied
};

// Decodes the first image and reduces it on the way: PNG and JPEG row by row
// (JPEG also lets its decoder scale down by up to 8), TIFF in bands of rows.
// Only interlaced PNG and CMYK JPEG are decoded whole first.
std::optional<ReducedImage> decodeReduced(std::span<const uint8_t> bytes, uint32_t width,
                                          uint32_t height, uint64_t maxPixels = uint64_t{1} << 28);
std::optional<ReducedImage> decodeReducedFile(const std::string& path, uint32_t width,
                                              uint32_t height,
                                              uint64_t maxPixels = uint64_t{1} << 28);

}  // namespace common
