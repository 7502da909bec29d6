// A host that stopped reading: paste-watch's lines fail, and it goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "tests/support/clipboard_test.h"
#include "tests/support/process.h"
#include "tests/unit/paste-watch/image_fixtures.h"

namespace {

using namespace testsupport;

TEST(BrokenPipe, ClassifyTypesKeepsItsStatus) {
  Process tool({TOOL_PASTE_WATCH, "--classify-types", "public.png"}, {}, std::string(), {}, false);
  EXPECT_EQ(tool.wait(5000ms), 0);
  EXPECT_EQ(tool.errors(), "");
}

class BrokenPipeWatch : public ClipboardTest {};

// The first saved line fails; the file is still there, and the next
// screenshot is still saved.
TEST_F(BrokenPipeWatch, SavesOnAfterItsFirstLineFails) {
  TempDir dir, out;
  Process watcher({TOOL_PASTE_WATCH, out.path()}, server->env(), std::nullopt, {}, false);
  std::this_thread::sleep_for(700ms);  // it reads the change count as it starts
  ASSERT_TRUE(watcher.running());
  std::vector<std::unique_ptr<Process>> owners;
  auto fileCount = [&] {
    return std::distance(std::filesystem::directory_iterator(out.path()),
                         std::filesystem::directory_iterator());
  };
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    std::string path = dir.file("shot-" + std::to_string(round) + ".png");
    fixtures::writeFile(path, fixtures::png(fixtures::screenLike(640, 400 + round)));
    owners.push_back(std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t",
                                 "image/png", "-i", path},
        server->env()));
    EXPECT_TRUE(eventually([&] { return fileCount() == round; }, 10000ms));
    std::this_thread::sleep_for(300ms);  // past the failed write
    EXPECT_TRUE(watcher.running());
  }
  watcher.signal(SIGTERM);
  EXPECT_EQ(watcher.wait(2000ms), 128 + SIGTERM);
  EXPECT_EQ(watcher.errors(), "");
}

}  // namespace
