// Small reductions of large images, made while the image is decoded row by
// row, so that a full-screen capture never needs its full-size bitmap.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_source.h"
#include "common/image.h"

namespace common {

// Area (box) averaging of premultiplied RGBA rows into a fixed target size;
// each target pixel is the mean of the source pixels it covers (a source
// pixel repeats when the target is larger).
class AreaReducer {
 public:
  // rowsInOrder: the rows come through addRow only, top to bottom, each
  // once. A target no taller than the source is then built as the rows come
  // in, with the sums of one target row: the reducer holds little more than
  // its result, however large that is. Otherwise it keeps a sum for every
  // channel of every target pixel (32 bytes a pixel).
  AreaReducer(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width, uint32_t height,
              bool rowsInOrder = false);
  // Rows in any order (unless promised in order); each pixel exactly once.
  void addRow(uint32_t y, const uint8_t* rgba);
  // Part of row y: count pixels at x0, x0 + step, x0 + 2 step, ... (a pass
  // of an interlaced image). Never with rows promised in order.
  void addPixels(uint32_t y, uint32_t x0, uint32_t step, const uint8_t* rgba, uint32_t count);
  // The reduction; called once.
  Image finish();

 private:
  void addRowSums(uint32_t y);
  void storeRow(uint32_t ty, const uint64_t* sums);
  uint32_t width_, height_;
  std::vector<std::pair<uint32_t, uint32_t>> columns_, rows_;
  std::vector<uint64_t> sums_, rowSums_;
  bool streaming_ = false;
  uint32_t current_ = 0;  // streaming: the target row being summed
  Image out_;
};

struct ReducedImage {
  uint32_t sourceWidth = 0;
  uint32_t sourceHeight = 0;
  Image image;  // width x height, premultiplied
};

// The most pixels a reduction decodes unless told otherwise: a capture is
// never more than 8192 pixels a side.
inline constexpr uint64_t kReduceMaxPixels = uint64_t{8192} * 8192;

// Decodes the first image and reduces it on the way, never holding the whole
// image: PNG row by row (interlaced ones pass by pass), JPEG scanline by
// scanline scaled down by its decoder, TIFF scanline by scanline or in bands
// of whole strips or tiles. The first bytes are looked at before anything
// else is read. Refused (nothing) beyond maxPixels and beyond a fixed budget
// of working memory (a progressive JPEG's coefficients, a TIFF strip) and of
// bytes read.
std::optional<ReducedImage> decodeReduced(ByteSource& source, uint32_t width, uint32_t height,
                                          uint64_t maxPixels = kReduceMaxPixels);
// The target size chosen from the source's size once that is known (for a
// scaling that only shrinks what is too large). A target no larger than the
// source on either axis is built as the rows are decoded: the memory is the
// result's and a few MiB. An interlaced PNG is not decoded in row order: its
// reduction is refused when its sums would take more than the fixed budget.
using TargetSize = std::function<std::pair<uint32_t, uint32_t>(uint32_t width, uint32_t height)>;
std::optional<ReducedImage> decodeReduced(ByteSource& source, const TargetSize& target,
                                          uint64_t maxPixels = kReduceMaxPixels);
std::optional<ReducedImage> decodeReduced(std::span<const uint8_t> bytes, uint32_t width,
                                          uint32_t height, uint64_t maxPixels = kReduceMaxPixels);
// A missing path, a directory, a FIFO or a device gives nothing.
std::optional<ReducedImage> decodeReducedFile(const std::string& path, uint32_t width,
                                              uint32_t height,
                                              uint64_t maxPixels = kReduceMaxPixels);

}  // namespace common
