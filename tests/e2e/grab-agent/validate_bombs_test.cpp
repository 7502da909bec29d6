// grab-agent --validate against files that are tiny on disk and huge once
// decoded, or huge on disk and tiny in content: every one is answered, and
// what fits the budget is still judged by its pixels. How long each takes
// and how much memory it needs is measured in
// bench/grab-agent/validate_bombs.sh; here a time-out only stops a hang.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/image_bombs.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/process.h"

namespace {

using namespace testsupport;

TEST(ValidateBombs, EveryFileIsAnsweredAndWhatFitsIsJudgedByItsPixels) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> write;
    bool readable;
  };
  const Case cases[] = {
      // Decoding a single strip again for every band of rows made this
      // quadratic in the rows.
      {"single-strip deflate TIFF, 4096 x 4096, bars",
       [](auto& p) { return writeSingleStripTiff(p, 4096, 4096, 512); }, true},
      {"single-strip deflate TIFF, 4096 x 4096, black",
       [](auto& p) { return writeSingleStripTiff(p, 4096, 4096); }, false},
      // Interlaced PNGs were decoded whole first.
      {"interlaced PNG, 4096 x 4096, bars",
       [](auto& p) { return writeInterlacedPng(p, 4096, 4096, 512); }, true},
      {"interlaced PNG, 16000 x 16000 (beyond 8192 x 8192 pixels)",
       [](auto& p) { return writeInterlacedPng(p, 16000, 16000); }, false},
      {"progressive JPEG, 256 x 256, bars",
       [](auto& p) { return writeProgressiveJpeg(p, 256, 256, true, 32); }, true},
      {"progressive JPEG claiming 16384 x 16384",
       [](auto& p) { return writeClaimingProgressiveJpeg(p, 16384, 16384); }, false},
      // Within the pixel budget, but its coefficients alone would need
      // 375 MiB.
      {"progressive JPEG claiming 8000 x 8000",
       [](auto& p) { return writeClaimingProgressiveJpeg(p, 8000, 8000); }, false},
      {"progressive JPEG in 190 scans", [](auto& p) { return writeManyScanJpeg(p, 256, 256); },
       false},
      // Read whole before its first bytes were looked at.
      {"1.9 GiB sparse file after a small PNG",
       [](auto& p) { return writeSparseAfterPng(p, uint64_t{1900} << 20); }, true},
      {"1.9 GiB hole", [](auto& p) { return writeSparseAfterPng(p, uint64_t{1900} << 20, false); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("image");
    ASSERT_TRUE(c.write(path));
    auto result = run({TOOL_GRAB_AGENT, "--validate", path}, {}, {}, 60s);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::string("{\"readable\":") + (c.readable ? "true" : "false") + "}\n");
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
