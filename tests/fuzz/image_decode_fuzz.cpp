// Any bytes through inspection and a bounded straight-alpha decode, and what
// decodes must re-encode and read back to the same pixels.
#include <cstdlib>

#include "common/image.h"
#include "common/image_inspect.h"
#include "common/png_encode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span bytes(data, size);
  (void)common::inspectImage(bytes);
  auto image = common::decodeImage(bytes, uint64_t{1} << 20, common::Alpha::straight);
  if (!image) return 0;
  if (image->rgba.size() != size_t{image->width} * image->height * 4) std::abort();
  auto png = common::encodePng(*image);
  if (!png) std::abort();
  auto back = common::decodeImage(*png, uint64_t{1} << 20, common::Alpha::straight);
  if (!back || back->rgba != image->rgba) std::abort();
  return 0;
}
