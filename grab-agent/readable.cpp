#include "grab-agent/readable.h"

#include <algorithm>

#include "common/image.h"

namespace grab {

bool readable(const std::string& path) {
  auto image = common::decodeImageFile(path);
  if (!image) return false;
  if (image->width < 9 || image->height < 9) return false;
  // The reduction is drawn over a zero-filled buffer, so colour stays
  // premultiplied over transparent black.
  auto small = common::scaleImage(*image, 32, 32);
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

}  // namespace grab
