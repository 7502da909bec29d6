// paste-watch as the host runs it: real clipboard owners (xclip, the marker
// tool or a stand-in, misbehaving owners) on a private X server.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "common/image.h"
#include "tests/e2e/paste-watch/watch_fixture.h"
#include "tests/e2e/pasteboard/test_owner.h"
#include "tests/support/process.h"
#include "tests/unit/paste-watch/image_fixtures.h"

namespace {

using namespace testsupport;
using fixtures::Bytes;

// Runs paste-watch as a separate process and checks it from outside, through its output lines and
// the files in its folder. The X server tests start the watcher, place an image through an owner,
// then either read one event and check its file or wait and expect silence. startWatcher records
// the change count that place and placeOwner subtract, so their results count from the watcher's
// start. expectSaved removes the file it checked, which leaves the folder empty for a later
// expectRefused. The command line test at the end uses no fixture and no display.
common::Image oneBit(uint32_t width, uint32_t height) {
  return fixtures::makeImage(width, height, [](uint32_t x, uint32_t y) {
    // Two colours in blocks of 4 by 3 pixels: at x = 8, y = 9 the sum is 2 + 3 = 5, giving black,
    // while x = 4, y = 0 gives 1 and white.
    return (x / 4 + y / 3) % 5 == 0 ? 0xFF000000u : 0xFFFFFFFFu;
  });
}

TEST_F(PasteWatchTest, SavesAPngPlacedByXclipAsAnOwnerOnlyFileOfTheSamePixels) {
  startWatcher(out.path());
  auto image = fixtures::makeImage(300, 200, [](uint32_t x, uint32_t y) {
    // The top byte is full in the left half and follows y in the right, from 0 in the first row to
    // 199 * 255 / 200 = 253 in the last, so lost or flattened values there show up in the
    // comparison.
    return (x < 150 ? 0xFF000000u : (y * 255 / 200) << 24) | x << 8 | y;
  });
  auto count = place(fixtures::png(image));
  expectSaved("first", count, &image);
  auto shot = fixtures::screenLike(640, 400);
  count = place(fixtures::png(shot));
  // Relative to the watcher's start, so two owners in a row must have raised the count exactly
  // twice.
  EXPECT_EQ(count, 2);
  expectSaved("second", count, &shot);
}

// A save appears under its name only once complete (renamed into place, as
// a folder watcher sees it), and what a killed run left unfinished goes at
// the next start.
TEST_F(PasteWatchTest, SavesAppearWholeAndAKilledRunsLeftoversGo) {
  // The two names share the ending and differ in the prefix, so a cleanup that matched the ending
  // alone would delete the second file and fail.
  const std::string leftover = ".Screenshot-clipboard-1.png.AbC123.unfinished";
  const std::string other = ".notes.txt.AbC123.unfinished";
  std::ofstream(out.file(leftover)) << "half a PNG";
  std::ofstream(out.file(other)) << "someone else's";
  // Non-blocking, so the read loop below ends once the queue is drained instead of hanging.
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Added before the watcher starts, so nothing it does in the folder is missed, and after the two
  // files were written, so their creation is not reported.
  ASSERT_GE(inotify_add_watch(watch, out.path().c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO), 0);
  startWatcher(out.path());
  EXPECT_FALSE(std::filesystem::exists(out.file(leftover)));
  EXPECT_TRUE(std::filesystem::exists(out.file(other)));

  auto shot = fixtures::screenLike(640, 400);
  auto count = place(fixtures::png(shot));
  // The line is read directly because expectSaved would remove the file, which is still needed for
  // the listing and the mode check.
  auto line = watcher->readLine(10s);
  ASSERT_TRUE(line);
  const std::string name = nlohmann::json::parse(*line)["name"];
  (void)count;
  // Created, written and renamed under a hidden name; the final name only
  // ever arrives by the rename.
  std::vector<std::pair<uint32_t, std::string>> seen;
  // Aligned because the bytes are read in place as inotify_event records.
  alignas(inotify_event) char buffer[65536];
  ssize_t n;
  while ((n = read(watch, buffer, sizeof buffer)) > 0)
    for (char* p = buffer; p < buffer + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      seen.emplace_back(e->mask, e->len ? e->name : "");
      // Records vary in length: the name's padded size, len, follows the fixed header.
      p += sizeof(inotify_event) + e->len;
    }
  close(watch);
  bool moved = false;
  for (auto& [mask, file] : seen) {
    if (file != name) continue;
    // A create or modify event under the final name would mean that a folder watcher could open a
    // half-written file.
    EXPECT_TRUE(mask & IN_MOVED_TO) << "the save appeared under its name with mask " << mask;
    moved = moved || (mask & IN_MOVED_TO);
  }
  // Without this the loop would also pass if no event had carried the name at all.
  EXPECT_TRUE(moved);
  auto names = files(out.path());
  std::sort(names.begin(), names.end());
  // An exact listing also shows that no temporary file stayed behind. The leading dot sorts the
  // untouched file first.
  EXPECT_EQ(names, (std::vector<std::string>{other, name}));
  struct stat st {};
  ASSERT_EQ(::stat(out.file(name).c_str(), &st), 0);
  // The mask keeps the set-id and sticky bits, so those must be clear as well.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(PasteWatchTest, NeverSavesWhatWasThereBeforeItStarted) {
  place(fixtures::png(oneBit(64, 64)));
  startWatcher(out.path());
  expectRefused("already on the clipboard");
  // A similar image placed later is saved, so the silence before came from the timing and not from
  // the image.
  auto count = place(fixtures::png(oneBit(32, 32)));
  expectSaved("placed afterwards", count);
}

TEST_F(PasteWatchTest, LeavesTheMarkedItemAlone) {
  startWatcher(out.path());
  auto image = fixtures::png(oneBit(64, 64));
  std::string path = dir.file("marked.png");
  fixtures::writeFile(path, image);
#ifdef TOOL_PASTE_STAMP
  // Read before the command runs, as the clipboard changes hands while it is running.
  auto before = clipboard->changeCount();
  auto stamp = run({TOOL_PASTE_STAMP, path}, server->env(), {}, 10s);
  ASSERT_EQ(stamp.status, 0);
  awaitOwnerChange(before);
#else
  placeOwner({.targets = {{"image/png", std::string(image.begin(), image.end())},
                          {"text/uri-list", "file://" + path + "\r\n"},
                          {"dev.velmora.clipboard-image", "00000000-0000-4000-8000-000000000000"},
                          {"text/html", "<meta name=\"dev.velmora.clipboard-image\">"}}});
#endif
  auto types = clipboard->itemTypes();
  ASSERT_TRUE(types);
  // The image, the file URL, the marker and the HTML; a type lost on the way would weaken the
  // classification check below.
  EXPECT_EQ(types->size(), 4u);
  expectRefused("marked item");
  // Passes the types as the reader names them to the classifier, which ties the refusal to the
  // type list rather than to the image.
  std::vector<std::string> argv{TOOL_PASTE_WATCH, "--classify-types"};
  argv.insert(argv.end(), types->begin(), types->end());
  EXPECT_EQ(run(argv).out, "false\n");
}

TEST_F(PasteWatchTest, AppliesTheSizeRulesAtTheirEdges) {
  startWatcher(out.path());
  struct Case {
    const char* name;
    Bytes bytes;
    bool saved;
    const char* target = "image/png";
  };
  // Well inside the limits by itself, so a refusal of a padded or tagged copy comes from what was
  // added.
  const Bytes small = fixtures::png(oneBit(20, 20));
  auto walk = fixtures::randomWalk(1800, 1700);
  // Limits are tested on both sides: 16,000 x 2,500 is 40,000,000 pixels and passes, while one
  // more row makes 40,016,000 and is refused. Likewise 8,388,608 bytes pass and one more does not.
  std::vector<Case> cases{
      {"16 x 16", fixtures::png(oneBit(16, 16)), true},
      {"15 x 100", fixtures::png(oneBit(15, 100)), false},
      {"16,000 x 2,500", fixtures::png(oneBit(16000, 2500)), true},
      {"16,000 x 2,501", fixtures::png(oneBit(16000, 2501)), false},
      {"8,388,608 bytes", fixtures::paddedTo(small, 8'388'608), true},
      {"8,388,609 bytes", fixtures::paddedTo(small, 8'388'609), false},
      {"over the bound unfiltered only", fixtures::png(walk, common::PngSettings{false, true, 6}),
       true},
      {"encoding over the bound", fixtures::tiff(fixtures::noise(1800, 1700), {.jpeg = true}),
       false, "image/tiff"},
      {"EXIF", fixtures::withChunk(small, "eXIf", fixtures::exifBlock(false)), false},
      {"GPS in EXIF", fixtures::withChunk(small, "eXIf", fixtures::exifBlock(true)), false},
      {"IPTC",
       fixtures::withChunk(small, "tEXt", fixtures::textChunk("Raw profile type iptc", "x")),
       false},
      {"TIFF", fixtures::tiff(oneBit(20, 20)), true, "image/tiff"},
      {"two-page TIFF", fixtures::tiff(oneBit(20, 20), {.pages = 2}), false, "image/tiff"},
      {"TIFF with GPS", fixtures::tiff(oneBit(20, 20), {.gps = true}), false, "image/tiff"},
  };
  // One watcher serves all the cases in turn, so an extra event or a leftover file from one case
  // makes a later one fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto count = place(c.bytes, c.target);
    if (c.saved) {
      expectSaved(c.name, count);
    } else {
      expectRefused(c.name);
    }
  }
}

TEST_F(PasteWatchTest, AMissingFolderDropsSavesUntilItExists) {
  const std::string folder = out.file("later");
  startWatcher(folder);
  place(fixtures::png(oneBit(20, 20)));
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(watcher->pendingOutput(), "");
  EXPECT_TRUE(watcher->running());
  std::filesystem::create_directory(folder);
  // The first image must be dropped, not queued: a late save of it would arrive as the next event
  // with the wrong change count.
  auto count = place(fixtures::png(oneBit(24, 24)));
  expectSaved("after the folder appeared", count, nullptr, folder);
}

TEST_F(PasteWatchTest, ARelativeFolderIsTakenFromTheStartDirectory) {
  std::filesystem::create_directory(out.file("shots"));
  // The watcher gets the bare name and the parent as its working directory, so the file can only
  // turn up in the subfolder if the name is resolved from there.
  startWatcher("shots", out.path());
  auto count = place(fixtures::png(oneBit(20, 20)));
  expectSaved("relative", count, nullptr, out.file("shots"));
}

TEST_F(PasteWatchTest, KeepsPollingPastOwnersThatNeverAnswerOrDie) {
  startWatcher(out.path());
  const Bytes image = fixtures::png(fixtures::screenLike(400, 300));
  placeOwner({.targets = {{"image/png", std::string(image.begin(), image.end())}}, .silent = true});
  expectRefused("silent owner");
  // Small chunks split the transfer into many steps, so the owner can vanish with part of the
  // image delivered.
  placeOwner({.targets = {{"image/png", std::string(image.begin(), image.end())}},
              .chunk = 4096,
              .dieMidTransfer = true});
  expectRefused("owner dying mid-transfer");
  // The count is taken from the clipboard instead of being assumed to be 3, since an owner's exit
  // can raise it too.
  auto count = place(image);
  expectSaved("xclip afterwards", count);
}

TEST(PasteWatchCommandLine, AnswersClassificationAndRefusesOtherArgumentCounts) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // An empty list is false, repeated image types stay true, and a single HTML type turns the
  // answer to false. The flag counts only in first place: after a folder it is just a second
  // argument.
  std::vector<Case> cases{
      {{"--classify-types"}, 0, "false\n"},
      {{"--classify-types", "public.png"}, 0, "true\n"},
      {{"--classify-types", "public.png", "public.png", "com.apple.screencapture.x"}, 0, "true\n"},
      {{"--classify-types", "public.png", "public.html"}, 0, "false\n"},
      {{}, 1, ""},
      {{"a", "b"}, 1, ""},
      {{"folder", "--classify-types"}, 1, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{TOOL_PASTE_WATCH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // No display: these forms never need one.
    auto result = run(argv, {{"DISPLAY", ":999"}}, {}, 5s);
    // The number shown on failure includes the program itself, so it is one more than the case's
    // arguments.
    EXPECT_EQ(result.status, c.status) << argv.size();
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
