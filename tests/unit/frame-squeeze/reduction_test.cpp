/*
 * Checks the three-quarter size step and the area averaging that goes with it: exact values on
 * small frames, then equality of in-place and separate output, then agreement with stb's box
 * filter. Random pixels come from fixed seeds, so a failure repeats.
 */
#include "frame-squeeze/reduction.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

namespace framesqueeze {
namespace {

std::vector<uint8_t> randomPixels(uint32_t width, uint32_t height, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  for (auto& p : pixels) p = static_cast<uint8_t>(rng());
  return pixels;
}

TEST(ReducedLength, TruncatesAndNeverReachesZero) {
  // Seven reductions after the starting length, each taken from the last truncated value: 1920
  // gives 1440, 1080, 810, and then 607.5 is cut to 607.
  auto steps = [](uint32_t length) {
    std::vector<uint32_t> out{length};
    for (int i = 0; i < 7; ++i) out.push_back(reducedLength(out.back()));
    return out;
  };
  EXPECT_EQ(steps(1920), (std::vector<uint32_t>{1920, 1440, 1080, 810, 607, 455, 341, 255}));
  EXPECT_EQ(steps(1080), (std::vector<uint32_t>{1080, 810, 607, 455, 341, 255, 191, 143}));
  EXPECT_EQ(steps(3840).back(), 512u);
  EXPECT_EQ(steps(2160).back(), 288u);
  // Three quarters of 1 truncates to 0, so the length has to be held at 1.
  EXPECT_EQ(steps(1), (std::vector<uint32_t>(8, 1)));
  // 3 x 2 becomes 2 x 1, then 1 x 1.
  EXPECT_EQ(reducedLength(3), 2u);
  EXPECT_EQ(reducedLength(2), 1u);
}

TEST(ReduceFrame, AveragesTheCoveredArea) {
  // 3 x 1 to 2 x 1: each output pixel covers 1.5 source pixels.
  const uint8_t source[] = {0, 30, 90, 255, 60, 30, 0, 255, 120, 90, 30, 255};
  uint8_t out[8];
  reduceFrame({source, 3, 1}, out, 2, 1);
  // The middle pixel is shared half and half. First byte: (0 + 60 / 2) / 1.5 = 20 on the left and
  // (60 / 2 + 120) / 1.5 = 100 on the right.
  const uint8_t expected[] = {20, 30, 60, 255, 100, 70, 20, 255};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(expected, expected + 8));

  // A uniform frame stays exactly uniform at every size.
  std::vector<uint8_t> uniform(97 * 61 * 4);
  for (size_t i = 0; i < uniform.size(); ++i) uniform[i] = "\x11\xc8\xff\xff"[i % 4];
  std::vector<uint8_t> reduced(72 * 45 * 4);
  reduceFrame({uniform.data(), 97, 61}, reduced.data(), 72, 45);
  for (size_t i = 0; i < reduced.size(); ++i) ASSERT_EQ(reduced[i], uniform[i % 4]) << i;
}

TEST(ReduceFrame, InPlaceEqualsIntoFreshMemory) {
  for (auto [width, height] : {std::pair{1920u, 1080u}, {3u, 2u}, {1u, 1u}, {1u, 37u}, {41u, 1u}}) {
    auto pixels = randomPixels(width, height, width * 7 + height);
    uint32_t w = width, h = height;
    std::vector<uint8_t> inPlace = pixels, fresh = pixels;
    for (int step = 0; step < 7; ++step) {
      uint32_t nw = reducedLength(w), nh = reducedLength(h);
      std::vector<uint8_t> next(size_t{nw} * nh * 4);
      reduceFrame({fresh.data(), w, h}, next.data(), nw, nh);
      fresh = std::move(next);
      // Source and destination are the same memory, so an output pixel must not overwrite input
      // that is still to be read.
      reduceFrame({inPlace.data(), w, h}, inPlace.data(), nw, nh);
      // inPlace keeps its first length, so only the bytes of the reduced frame are compared.
      ASSERT_TRUE(std::equal(fresh.begin(), fresh.end(), inPlace.begin()))
          << width << "x" << height << " step " << step;
      w = nw, h = nh;
    }
  }
}

TEST(ReduceFrame, MatchesALibraryBoxFilter) {
  // stb's box filter on premultiplied values is the same area filter, up to
  // rounding.
  const uint32_t width = 203, height = 117;
  auto pixels = randomPixels(width, height, 5);
  uint32_t nw = reducedLength(width), nh = reducedLength(height);
  std::vector<uint8_t> library(size_t{nw} * nh * 4), ours(library.size());
  // Channel 3 is named as alpha but flagged as premultiplied, which keeps the library from
  // weighting the colours by it; the linear colour space keeps out gamma conversion.
  stbir_resize_uint8_generic(pixels.data(), int(width), int(height), 0, library.data(), int(nw),
                             int(nh), 0, 4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP,
                             STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR, nullptr);
  reduceFrame({pixels.data(), width, height}, ours.data(), nw, nh);
  for (size_t i = 0; i < ours.size(); ++i) {
    if (i % 4 == 3) continue;  // the fourth byte is not used after a reduction
    ASSERT_NEAR(ours[i], library[i], 1) << i;
  }
}

}  // namespace
}  // namespace framesqueeze
