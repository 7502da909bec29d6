#include "grab-agent/readable.h"

#include <algorithm>

#include "common/image_reduce.h"

namespace grab {

bool readable(const std::string& path) { return readableImage(path).value_or(false); }

std::optional<bool> readableImage(const std::string& path) {
  // The reduction is made while decoding; its colour stays premultiplied,
  // as if drawn over a zero-filled buffer.
  auto reduced = common::decodeReducedFile(path, 32, 32);
  if (!reduced) return std::nullopt;
  if (reduced->sourceWidth < 9 || reduced->sourceHeight < 9) return false;
  const auto& small = reduced->image;
  uint8_t low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
  for (size_t i = 0; i + 3 < small.rgba.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      low[c] = std::min(low[c], small.rgba[i + c]);
      high[c] = std::max(high[c], small.rgba[i + c]);
    }
  }
  if (high[0] - low[0] > 4) return true;
  if (high[1] - low[1] > 4) return true;
  return high[2] - low[2] >= 5;
}

bool decodable(const std::string& path) {
  // Decoded to the end, so a truncated file is refused, but reduced on the
  // way: no full-size bitmap for a large image.
  auto reduced = common::decodeReducedFile(path, 1, 1);
  return reduced && reduced->sourceWidth >= 1 && reduced->sourceHeight >= 1;
}

}  // namespace grab
