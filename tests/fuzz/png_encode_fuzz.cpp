// Arbitrary pixels (a few colours or many, any alpha) must come back exactly
// through the colour-reducing encoder, streamed or in one piece.
#include <cstdlib>
#include <cstring>

#include "common/image.h"
#include "common/png_encode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  common::Image image;
  image.width = 1 + data[0] % 64;
  image.height = 1 + data[1] % 64;
  image.premultiplied = false;
  // data[2] picks how many of the fuzzer's pixels repeat, so that palettes,
  // greys and low depths are all reached.
  const size_t pixels = size_t{image.width} * image.height;
  const size_t source = (size - 3) / 4;
  const size_t distinct = source == 0 ? 0 : 1 + data[2] % source;
  image.rgba.assign(pixels * 4, 0);
  for (size_t i = 0; i < pixels && distinct > 0; ++i)
    std::memcpy(&image.rgba[i * 4], data + 3 + (i % distinct) * 4, 4);
  for (const auto& settings : {common::kLeanPng, common::kScreenPng}) {
    auto png = common::encodePng(image, settings);
    if (!png) std::abort();
    auto back = common::decodeImage(*png, uint64_t{1} << 20, common::Alpha::straight);
    if (!back || back->rgba != image.rgba) std::abort();
  }
  return 0;
}
