// Small image files built in memory for the paste-watch tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/png_encode.h"

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// A straight-alpha image filled by fill(x, y) -> 0xAABBGGRR.
common::Image makeImage(uint32_t width, uint32_t height,
                        const std::function<uint32_t(uint32_t, uint32_t)>& fill);

// Screen-like content: light background, dark "text" strokes, a few flat
// coloured panels. Deterministic for a given size.
common::Image screenLike(uint32_t width, uint32_t height);

// Pixels that follow a random walk: adaptive row filters shrink them well, no
// filter at all does not.
common::Image randomWalk(uint32_t width, uint32_t height, uint32_t seed = 1);

// Opaque random colours.
common::Image noise(uint32_t width, uint32_t height, uint32_t seed = 1);

// PNG bytes (libpng defaults unless settings say otherwise).
Bytes png(const common::Image& image, const common::PngSettings& settings = common::kDefaultPng);

// A PNG of raw samples as libpng stores them, without any conversion:
// colourType and depth as in IHDR (16-bit samples are given whole, others in
// the low bits), rows left to right, channels in PNG order. Palette images
// take their entries from palette (RGBA, 0xAABBGGRR; alpha below 255 goes to
// tRNS).
struct RawPng {
  uint32_t width = 0, height = 0;
  int colourType = 0;  // PNG_COLOR_TYPE_*
  int depth = 8;
  std::vector<uint16_t> samples{};
  std::vector<uint32_t> palette{};
  bool interlaced = false;
  std::vector<std::pair<std::string, Bytes>> chunks{};  // ancillary chunks after IHDR
};
Bytes png(const RawPng& raw);

// The data of the first chunk of this type, if any.
std::optional<Bytes> chunkData(const Bytes& png, const std::string& type);

// Inserts a chunk right after IHDR (before = false: right before IEND). The
// checksum is computed properly.
Bytes withChunk(Bytes png, const std::string& type, const Bytes& data, bool beforeData = true);
Bytes textChunk(const std::string& keyword, const std::string& text);
// The smallest EXIF block; withGps adds a GPS directory pointer.
Bytes exifBlock(bool withGps);
// Pads a PNG to exactly size bytes with an ancillary chunk before IEND.
Bytes paddedTo(Bytes png, size_t size);

struct TiffOptions {
  int pages = 1;
  bool exif = false;
  bool gps = false;
  bool iptc = false;           // the rich-TIFF IPTC tag
  bool photoshopIptc = false;  // an IPTC record among Photoshop resources
  bool unassociatedAlpha = true;
  bool jpeg = false;  // opaque RGB in JPEG compression (the alpha is dropped)
};
Bytes tiff(const common::Image& image, const TiffOptions& options = {});

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);

}  // namespace fixtures
