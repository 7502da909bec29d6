// What an image container says about itself, read without decoding a pixel:
// how many images it holds, the first image's size, and whether it carries
// camera or press metadata.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace common {

struct ImageFacts {
  uint64_t imageCount = 0;
  uint64_t width = 0;
  uint64_t height = 0;
  bool exif = false;
  bool gps = false;
  bool iptc = false;
};

// PNG and TIFF only. Nothing when the bytes are in neither format or their
// structure is broken (truncated chunks, unreadable directories).
std::optional<ImageFacts> inspectImage(std::span<const uint8_t> bytes);

}  // namespace common
