#include <cstddef>
#include <cstdint>

#include "common/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small pixel budget keeps each run fast while still reaching every decoder.
  auto image = common::decodeImage(std::span(data, size), 1u << 20);
  if (image && image->width >= 1 && image->height >= 1) common::scaleImage(*image, 32, 32);
  return 0;
}
