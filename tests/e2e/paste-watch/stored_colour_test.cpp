// What xclip puts on the clipboard is saved with the values the PNG stores:
// 16-bit samples as their high byte, no gamma or colour conversion, and the
// colour chunks kept, through both encodings the watcher tries.
#include <gtest/gtest.h>
#include <png.h>

#include "common/png_encode.h"
#include "tests/e2e/paste-watch/watch_fixture.h"

namespace {

using namespace testsupport;
using fixtures::RawPng;

Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// 16-bit RGB whose high bytes are the given image's colours and whose low
// bytes are all 0xFF (rounding them instead of dropping them would show).
RawPng sixteenBit(const common::Image& image) {
  RawPng raw{image.width, image.height, PNG_COLOR_TYPE_RGB, 16, {}, {}, false, {}};
  for (size_t i = 0; i < image.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c) raw.samples.push_back(uint16_t(image.rgba[i + c] << 8 | 0xFF));
  return raw;
}

TEST_F(PasteWatchTest, SavesTheStoredValuesAndColourChunks) {
  startWatcher(out.path());
  const Bytes gammaOne = be32(100000);

  // Grey 0x8080 once came out as 186.
  RawPng grey{64, 48, PNG_COLOR_TYPE_GRAY, 16, {}, {}, false, {}};
  for (uint32_t i = 0; i < 64 * 48; ++i) grey.samples.push_back(i % 64 < 32 ? 0x8080 : 0x4040);
  auto greyExpected = fixtures::makeImage(
      64, 48, [](uint32_t x, uint32_t) { return x < 32 ? 0xFF808080u : 0xFF404040u; });
  auto count = place(fixtures::png(grey));
  expectSaved("16-bit grey", count, &greyExpected);

  auto shot = fixtures::screenLike(320, 200);
  count = place(fixtures::png(sixteenBit(shot)));
  expectSaved("16-bit RGB", count, &shot);

  RawPng tagged = sixteenBit(shot);
  tagged.depth = 8;
  for (auto& v : tagged.samples) v >>= 8;
  tagged.chunks = {{"gAMA", gammaOne}};
  count = place(fixtures::png(tagged));
  expectSaved("8-bit tagged gamma 1.0", count, &shot);
  EXPECT_EQ(fixtures::chunkData(lastSaved, "gAMA"), gammaOne);

  // Too large for the watcher's first, unfiltered encoding: saved through
  // the filtered one, still with the stored values and the tag.
  auto walk = fixtures::randomWalk(1800, 1700);
  ASSERT_FALSE(common::encodePng(walk, common::kLeanPng, 8'388'608));
  RawPng large = sixteenBit(walk);
  large.chunks = {{"gAMA", gammaOne}};
  const Bytes largeBytes = fixtures::png(large);
  ASSERT_LE(largeBytes.size(), 8'388'608u);
  count = place(largeBytes);
  expectSaved("16-bit, filtered encoding", count, &walk);
  EXPECT_EQ(fixtures::chunkData(lastSaved, "gAMA"), gammaOne);
}

}  // namespace
