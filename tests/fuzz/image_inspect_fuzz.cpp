// Any bytes: a refusal or facts, never a crash, and facts only with a size.
#include <cstdlib>

#include "common/image_inspect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto facts = common::inspectImage(std::span(data, size));
  if (facts && facts->imageCount == 1 && data[0] == 0x89 && (facts->width == 0 || facts->height == 0))
    std::abort();  // a PNG is only accepted with a real header
  return 0;
}
