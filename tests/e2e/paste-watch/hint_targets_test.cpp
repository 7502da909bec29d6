// A screenshot copied by KDE's capture tool offers its PNG beside Qt's own
// conversions and KDE's hint targets; the hints describe the item and do not
// make it something other than a screenshot.
#include <gtest/gtest.h>

#include "tests/e2e/paste-watch/watch_fixture.h"

namespace {

using namespace testsupport;

TEST_F(PasteWatchTest, SavesAScreenshotOfferedWithKdeHintTargets) {
  startWatcher(out.path());
  auto shot = fixtures::screenLike(400, 240);
  const Bytes png = fixtures::png(shot);
  const std::string bytes(png.begin(), png.end());
  auto count = placeOwner({.targets = {{"image/png", bytes},
                                       {"application/x-qt-image", bytes},
                                       {"x-kde-force-image-copy", "1"},
                                       {"application/x-kde-suggestedfilename", "Screenshot.png"},
                                       {"image/bmp", "BM"},
                                       {"SAVE_TARGETS", ""}}});
  auto types = clipboard->itemTypes();
  ASSERT_TRUE(types);
  EXPECT_EQ(*types, std::vector<std::string>{"public.png"});
  expectSaved("KDE screenshot", count, &shot);

  // A hint does not hide what else the item carries.
  placeOwner({.targets = {{"image/png", bytes},
                          {"x-kde-force-image-copy", "1"},
                          {"text/uri-list", "file:///tmp/Screenshot.png\r\n"}}});
  expectRefused("image with a file reference");
}

}  // namespace
