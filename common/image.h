// Decoded images: 8-bit RGBA, rows top to bottom without padding, the colour
// premultiplied by alpha unless decoded for re-encoding (straight alpha).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace common {

// What a PNG says about the meaning of its stored values (gAMA, cHRM, sRGB,
// iCCP). The values are never converted; the tags travel with them so that
// a re-encoding shows the same colours as its source.
struct ColourTags {
  std::optional<int32_t> gamma;                          // in units of 1/100000
  std::optional<std::array<int32_t, 8>> chromaticities;  // white, red, green, blue (x, y)
  std::optional<int> srgbIntent;
  std::string iccName;
  std::vector<uint8_t> iccProfile;  // empty: none
};

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
  bool premultiplied = true;
  ColourTags colour;
};

enum class Alpha { premultiplied, straight };

enum class ImageFormat { unknown, png, jpeg, tiff };

// The container format from the first bytes.
ImageFormat sniffImageFormat(std::span<const uint8_t> bytes);

// Decodes the first image of a PNG, JPEG or TIFF. Images with more than
// maxPixels pixels are refused before their pixels are allocated. Pixels come
// out as stored, 16-bit samples as their high byte, with no gamma or colour
// conversion (a PNG's colour chunks are kept in colour). Never writes
// diagnostics anywhere.
std::optional<Image> decodeImage(std::span<const uint8_t> bytes,
                                 uint64_t maxPixels = uint64_t{1} << 28);
// The same with a choice of alpha form. Straight alpha keeps the stored
// colour of translucent pixels exactly, as re-encoding needs.
std::optional<Image> decodeImage(std::span<const uint8_t> bytes, uint64_t maxPixels, Alpha alpha);

// Reads and decodes a file; nothing for a missing, unreadable or directory path.
std::optional<Image> decodeImageFile(const std::string& path,
                                     uint64_t maxPixels = uint64_t{1} << 28);

// Scales the whole image to exactly width x height with an area (box) filter
// on the premultiplied values, each axis on its own.
Image scaleImage(const Image& source, uint32_t width, uint32_t height);

}  // namespace common
