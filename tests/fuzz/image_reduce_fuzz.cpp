#include <cstddef>
#include <cstdint>

#include "common/image_reduce.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small pixel budget keeps each run fast while still reaching every
  // streaming path (interlaced passes, TIFF scanlines and bands, CMYK JPEG).
  common::decodeReduced(std::span(data, size), 32, 32, 1u << 20);
  return 0;
}
