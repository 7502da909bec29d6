// The coefficient route must give the very file the encoder makes from the
// pixels, at every quality and at sizes that leave partial MCUs at the right
// and bottom edges; and the vector kernels must match the plain ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "frame-squeeze/dct_kernels.h"
#include "frame-squeeze/dct_plane.h"
#include "frame-squeeze/entropy_count.h"
#include "frame-squeeze/jpeg_encoder.h"
#include "frame-squeeze/quality_walk.h"
#include "frame-squeeze/quantization.h"
#include "tests/unit/frame-squeeze/naive_ladder.h"

namespace framesqueeze {
namespace {

// Smooth shading with grain and a few hard edges, so that every coefficient
// position and both signs occur.
std::vector<uint8_t> scene(uint32_t width, uint32_t height, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(size_t{y} * width + x) * 4];
      const int grain = static_cast<int>(random() % 41) - 20;
      const bool edge = ((x / 5) + (y / 7)) % 3 == 0;
      p[0] = static_cast<uint8_t>(std::clamp<int>(x * 255 / width + grain, 0, 255));
      p[1] = static_cast<uint8_t>(edge ? 250 : std::clamp<int>(y * 255 / height - grain, 0, 255));
      p[2] = static_cast<uint8_t>((x * y + grain * 3) & 0xFF);
      p[3] = 255;
    }
  return pixels;
}

TEST(Coefficients, EncodeExactlyAsFromPixels) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1},   {3, 2},  {8, 8},  {16, 16},   {17, 9},
                                                 {33, 31}, {40, 1}, {1, 40}, {255, 143}, {97, 130}};
  auto encoder = JpegEncoder::create(64 << 20);
  ASSERT_TRUE(encoder);
  uint32_t seed = 1;
  for (auto [width, height] : sizes) {
    auto pixels = scene(width, height, seed++);
    FrameView frame{pixels.data(), width, height};
    auto plane = DctPlane::create(frame);
    ASSERT_TRUE(plane);
    for (double q : qualityLadder) {
      const int quality = encoderQuality(q);
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " q" +
                   std::to_string(quality));
      ASSERT_EQ(encoder->encode(*plane, quality), EncodeOutcome::fits);
      auto ours = encoder->output();
      auto plain = testing::naiveEncode(frame, quality);
      EXPECT_TRUE(std::vector<uint8_t>(ours.begin(), ours.end()) == plain);
    }
  }
}

TEST(Coefficients, AnEncodeStopsAtTheLimitAndWhenAsked) {
  auto pixels = scene(320, 240, 9);
  FrameView frame{pixels.data(), 320, 240};
  auto plane = DctPlane::create(frame);
  ASSERT_TRUE(plane);
  const size_t size = testing::naiveEncode(frame, 80).size();
  auto exact = JpegEncoder::create(size), short1 = JpegEncoder::create(size - 1);
  EXPECT_EQ(exact->encode(*plane, 80), EncodeOutcome::fits);
  EXPECT_EQ(short1->encode(*plane, 80), EncodeOutcome::tooLarge);
  EXPECT_EQ(exact->encode(*plane, 80, [](uint32_t rows, size_t) { return rows < 64; }),
            EncodeOutcome::stopped);
  // A plane whose rows never arrive stops the encode.
  auto never = DctPlane::create(frame, [](uint32_t) { return false; });
  EXPECT_EQ(exact->encode(*never, 80), EncodeOutcome::stopped);
}

// Bytes of a baseline file's entropy-coded data with the zero after each
// 0xFF taken out: what the count must give.
size_t unstuffedScanBytes(std::span<const uint8_t> jpeg) {
  size_t at = 2;  // after the start marker
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA)
    at += 2 + (size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
  EXPECT_LT(at + 4, jpeg.size());
  at += 2 + (size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
  const size_t end = jpeg.size() - 2;  // the end marker
  size_t stuffed = 0;
  for (size_t i = at; i + 1 < end; ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0x00) ++stuffed, ++i;
  return end - at - stuffed;
}

// The count is exactly the scan's bits (rounded up to whole bytes), so it
// never passes the file's size, at every quality and with padding blocks at
// the right and bottom edges; its bytes plus headers and stuffing make the
// file.
TEST(Coefficients, CountGivesTheScanSize) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1},  {3, 2},  {8, 8},     {16, 16},
                                                 {17, 9}, {24, 8}, {8, 24},    {33, 31},
                                                 {40, 1}, {1, 40}, {255, 143}, {97, 130}};
  auto encoder = JpegEncoder::create(64 << 20);
  ASSERT_TRUE(encoder);
  uint32_t seed = 20;
  for (auto [width, height] : sizes) {
    auto pixels = scene(width, height, seed++);
    FrameView frame{pixels.data(), width, height};
    auto plane = DctPlane::create(frame);
    ASSERT_TRUE(plane);
    for (int quality : {100, 80, 65, 50, 35, 20, 1}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " q" +
                   std::to_string(quality));
      QualityTables tables;
      ASSERT_TRUE(encoder->tables(width, height, quality, tables));
      SizeCount count(tables);
      for (uint32_t band = 0; band < plane->bands(); ++band) {
        ASSERT_TRUE(plane->ensureBand(band));
        count.addBand(*plane, band);
      }
      // The bands counted in any order add up to the same.
      uint64_t reversed = 0;
      for (uint32_t band = plane->bands(); band-- > 0;) reversed += count.bandBits(*plane, band);
      EXPECT_EQ(reversed, count.bits());
      // The cheaper bound never passes the count, band by band.
      for (uint32_t band = 0; band < plane->bands(); ++band)
        EXPECT_LE(count.bandBound(*plane, band), count.bandBits(*plane, band));
      auto plain = testing::naiveEncode(frame, quality);
      EXPECT_EQ(count.bytes(), unstuffedScanBytes(plain));
      EXPECT_LE(count.bytes(), plain.size());
    }
  }
}

TEST(Coefficients, VectorCountAndQuantisationMatchThePlainOnes) {
  constexpr int zigzagToNatural[64] = {
      0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
      41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
      30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  std::mt19937 random(5);
  QualityTables tables;
  auto encoder = JpegEncoder::create(1 << 20);
  for (int quality : {100, 50, 20, 1}) {
    ASSERT_TRUE(encoder->tables(64, 64, quality, tables));
    SizeCount count(tables);
    for (int c = 0; c < 2; ++c) {
      int16_t block[64];
      for (int n = 0; n < 200; ++n) {
        // Sparse, dense, the extremes of the DCT's range, and dense with a
        // run of more than 16 zeros in zigzag order.
        const int kind = n % 5;
        for (auto& v : block) {
          const int r = static_cast<int>(random() % 16385) - 8192;
          v = static_cast<int16_t>(kind == 0   ? (random() % 8 == 0 ? r : 0)
                                   : kind == 1 ? r
                                   : kind == 2 ? (random() % 2 ? 16383 : -16384)
                                   : kind == 3 ? r / 64
                                               : r);
        }
        if (kind == 4)
          for (int k = 20; k < 40; ++k) block[zigzagToNatural[k]] = 0;
        int16_t quantizedFast[64], quantizedPlain[64];
        quantizeBlocks(block, 1, count.costs(c).divisors, quantizedFast);
        quantizeBlocksPlain(block, 1, count.costs(c).divisors, quantizedPlain);
        EXPECT_TRUE(std::equal(quantizedFast, quantizedFast + 64, quantizedPlain));
        int32_t dcFast, dcPlain;
        const auto& blockCosts = count.costs(c);
        EXPECT_EQ(SizeCount::blockBits(block, blockCosts, dcFast),
                  SizeCount::blockBitsPlain(block, blockCosts, dcPlain));
        EXPECT_EQ(dcFast, dcPlain);
        const uint32_t bound = SizeCount::blockBoundPlain(block, blockCosts, dcPlain);
        EXPECT_EQ(dcFast, dcPlain);
        EXPECT_EQ(SizeCount::blockBound(block, blockCosts, dcFast), bound);
        EXPECT_EQ(dcFast, dcPlain);
        EXPECT_LE(bound, SizeCount::blockBitsPlain(block, blockCosts, dcPlain));
      }
    }
  }
}

TEST(Coefficients, VectorKernelsMatchThePlainOnes) {
  std::mt19937 random(3);
  const uint32_t width = 77;  // not a multiple of any vector width
  std::vector<uint8_t> bgrx(width * 4);
  for (auto& b : bgrx) b = static_cast<uint8_t>(random());
  bgrx[0] = bgrx[1] = bgrx[2] = 0, bgrx[4] = bgrx[5] = bgrx[6] = 255;  // the extremes
  std::vector<uint8_t> planes[2][3];
  for (auto& set : planes)
    for (auto& p : set) p.resize(width);
  kernels::convertRow(bgrx.data(), width, planes[0][0].data(), planes[0][1].data(),
                      planes[0][2].data());
  kernels::plain::convertRow(bgrx.data(), width, planes[1][0].data(), planes[1][1].data(),
                             planes[1][2].data());
  for (int c = 0; c < 3; ++c) EXPECT_EQ(planes[0][c], planes[1][c]) << "component " << c;

  std::vector<uint8_t> top(96), bottom(96), fast(48), plain(48);
  for (auto& b : top) b = static_cast<uint8_t>(random());
  for (auto& b : bottom) b = static_cast<uint8_t>(random());
  kernels::averageRows(top.data(), bottom.data(), 48, fast.data());
  kernels::plain::averageRows(top.data(), bottom.data(), 48, plain.data());
  EXPECT_EQ(fast, plain);

  std::vector<std::vector<uint8_t>> rows(8, std::vector<uint8_t>(8 * 5));
  for (auto& row : rows)
    for (auto& b : row) b = static_cast<uint8_t>(random());
  rows[0].assign(rows[0].size(), 0), rows[1].assign(rows[1].size(), 255);  // extreme rows
  const uint8_t* pointers[8];
  for (int i = 0; i < 8; ++i) pointers[i] = rows[i].data();
  std::vector<int16_t> dctFast(64 * 5), dctPlain(64 * 5);
  kernels::dctBlockRow(pointers, 5, dctFast.data());
  kernels::plain::dctBlockRow(pointers, 5, dctPlain.data());
  EXPECT_EQ(dctFast, dctPlain);
}

}  // namespace
}  // namespace framesqueeze
