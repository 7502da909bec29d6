// PNG encoding of straight-alpha RGBA pixels with libpng.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/image.h"

namespace common {

struct PngSettings {
  // Store the pixels in the smallest colour type that holds them exactly:
  // grey or grey+alpha when r = g = b, palette for up to 256 colours, RGB when
  // opaque, and bit depths below 8 where the values allow.
  bool reduceColour = true;
  // libpng's own filter choice (adaptive for truecolour and 8-bit grey, none
  // for palettes and low depths) instead of none at all.
  bool adaptiveFilters = false;
  int zlibLevel = 3;
  // Filter and compress the whole image in one piece with libdeflate (at
  // zlibLevel on its own scale) instead of streaming rows through libpng and
  // zlib; adaptive filters are then chosen per band of rows from a sample of
  // its rows, by the usual sum of absolute differences.
  bool wholeImage = false;
};

// Screenshots hold long runs of flat colour: unfiltered rows at a low zlib
// level come out about as small as libpng's defaults in half the time.
inline constexpr PngSettings kLeanPng{};
// For content the lean settings do not shrink enough (photographs inside a
// screenshot): libpng's adaptive filters on truecolour rows, zlib's default
// level, after colour reduction.
inline constexpr PngSettings kCompactPng{true, true, -1};
// What the watcher saves with: colour reduction, row filters chosen per band,
// libdeflate in one piece. Smaller than libpng's defaults on text, gradients,
// photographs and noise alike, in well under half their time.
inline constexpr PngSettings kScreenPng{true, true, 4, true};
// The same at libdeflate's strongest level: several times slower, a few per
// cent smaller, for images just over a bound.
inline constexpr PngSettings kStrongPng{true, true, 12, true};
// libpng as it comes: RGBA, adaptive filters, zlib's default level.
inline constexpr PngSettings kDefaultPng{false, true, -1};

// The PNG bytes of a straight-alpha image, with its colour tags; nothing when libpng fails, the
// image is empty or premultiplied, or the output would grow beyond maxBytes (the encoding then
// stops early).
std::optional<std::vector<uint8_t>> encodePng(const Image& image,
                                              const PngSettings& settings = kLeanPng,
                                              size_t maxBytes = SIZE_MAX);

// How a screenshot is saved: kScreenPng, and a second try with kStrongPng
// when that comes out just over maxBytes (within an eighth); one far over it
// (noise) gets no second try. Nothing when no try fits.
std::optional<std::vector<uint8_t>> encodeScreenPng(const Image& image, size_t maxBytes);

}  // namespace common
