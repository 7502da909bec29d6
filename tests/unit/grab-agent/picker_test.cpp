// The picker route: when it is taken, what each answer of the portal ends in,
// the single outcome against suspend and late answers, and the size rule.
#include "grab-agent/picker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include "common/image.h"
#include "fakes.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/process.h"

namespace {

using grabtest::ending;
using testsupport::Rgba;
using Events = std::vector<std::string>;

// An image whose pixels differ, unlike a uniform one, which the stricter check of --validate
// refuses. The channels wrap at 256: x 43 gives 258, stored as 2.
std::vector<uint8_t> variedPng(uint32_t width, uint32_t height) {
  return testsupport::pngBytes(width, height, [](uint32_t x, uint32_t y) {
    return Rgba{uint8_t(x * 6), uint8_t(y * 8), 90, 255};
  });
}

// The permission bits, or -1 if there is nothing at the path. lstat() looks at a link itself and
// not at what it points to.
int modeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return int(st.st_mode & 07777);
}

// Points times scale, cut to a whole number and held between 1 and 8192: 5000 x 2 = 10000 gives
// 8192, 100.9 gives 100 and 0.3 gives 1. NaN gives 1. The bounds must be applied before the
// conversion, since converting NaN or a value out of range to an integer is undefined in C++.
TEST(PickedPixels, ScaleTruncationAndBounds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double points;
    float scale;
    uint32_t pixels;
  } cases[] = {
      {1440, 2.0f, 2880}, {900, 2.0f, 1800},  {5000, 2.0f, 8192}, {3000, 2.0f, 6000},
      {0.3, 1.0f, 1},     {100.9, 1.0f, 100}, {8192, 1.0f, 8192}, {8191.99, 1.0f, 8191},
      {0, 1.0f, 1},       {-40, 1.0f, 1},     {nan, 1.0f, 1},     {inf, 1.0f, 8192},
      {-inf, 1.0f, 1},    {100, 0.0f, 1},
  };
  for (auto& c : cases)
    EXPECT_EQ(grab::pickedPixels(c.points, c.scale), c.pixels) << c.points << " x " << c.scale;
}

// A denied permission together with a present portal, the one combination that leads to the
// picker. Tests that need another combination build their own fakes.
class Picker : public ::testing::Test {
 protected:
  grabtest::FakePlatform platform;
  grabtest::FakeHost host;
  grab::GrabAgent agent{platform, host};
  // Captures go to dir and the portal's files to portalFiles. Kept apart, a check that dir is
  // empty is not disturbed by the images a test hands in.
  testsupport::TempDir dir, portalFiles;

  void SetUp() override {
    // Bottom-left frames: the primary 800 x 600, a 1024 x 768 screen to its
    // right; the pointer on the second one.
    platform.screensFake.list = {{{0, 0, 800, 600}, 5}, {{800, 0, 1024, 768}, 6}};
    platform.screensFake.mouse = {900, 100};
    platform.recording.granted = false;
    platform.portal.present = true;
  }
  // A one-shot capture up to the open picker.
  std::string openOneShot() {
    std::string path = dir.file("shot.png");
    // -1 because the agent is now in its loop, waiting for the portal's answer; the capture ends
    // when the test delivers one.
    EXPECT_EQ(ending([&] { agent.run({"--capture", path}); }), -1);
    EXPECT_EQ(host.events(), (Events{"requested", "picker-opened"}));
    EXPECT_EQ(platform.portal.requests.size(), 1u);
    EXPECT_TRUE(platform.tool.launched.empty());
    return path;
  }
  std::string portalFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = portalFiles.file(name);
    testsupport::writeBytes(path, bytes);
    return path;
  }
};

// A granted permission leads to the capture program whether or not there is a portal. Denied, the
// picker is used if the portal is present; with neither, the request ends in a "permission" event.
TEST_F(Picker, TheRouteFollowsThePermissionAndThePortal) {
  struct Case {
    bool granted, portal;
    Events events;
    bool program, picker;
  } cases[] = {
      {true, true, {"requested", "picker-opened"}, true, false},
      {false, true, {"requested", "picker-opened"}, false, true},
      {true, false, {"requested", "picker-opened"}, true, false},
      {false, false, {"requested", "permission"}, false, false},
  };
  for (auto& c : cases) {
    grabtest::FakePlatform p;
    grabtest::FakeHost h;
    grab::GrabAgent a(p, h);
    p.recording.granted = c.granted;
    p.portal.present = c.portal;
    // Watch mode rather than a one-shot capture, so the agent stays in its loop and takes
    // "capture" as a command line.
    ending([&] { a.run({"--watch", dir.path(), "Control+A"}); });
    h.onLine("capture");
    h.lines.erase(h.lines.begin());  // "ready"
    SCOPED_TRACE(std::to_string(c.granted) + " " + std::to_string(c.portal));
    EXPECT_EQ(h.events(), c.events);
    EXPECT_EQ(!p.tool.launched.empty(), c.program);
    EXPECT_EQ(!p.portal.requests.empty(), c.picker);
    // Set while a picker is open; the program's route leaves it false here.
    EXPECT_EQ(a.captureBusy, c.picker);
  }
}

// Whether a portal is present decides both answers, also when the permission is granted:
// --permission adds the "picker" key, and --validate accepts any image that decodes. Without a
// portal a uniform or an 8 x 8 image counts as unreadable.
TEST_F(Picker, PermissionAndValidateAnnounceThePickerRoute) {
  auto uniform = testsupport::pngBytes(100, 100, [](uint32_t, uint32_t) {
    return Rgba{9, 9, 9, 255};
  });
  testsupport::writeBytes(dir.file("uniform.png"), uniform);
  testsupport::writeBytes(dir.file("tiny.png"), variedPng(8, 8));
  testsupport::writeBytes(dir.file("broken.png"), {0x89, 'P', 'N', 'G'});
  struct Case {
    bool granted, portal;
    const char* permission;
    bool decodeOnly;
  } cases[] = {
      {false, true, R"({"granted":false,"picker":true})", true},
      {true, true, R"({"granted":true,"picker":true})", true},
      {false, false, R"({"granted":false})", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.permission);
    auto answer = [&](std::vector<std::string> args) {
      grabtest::FakePlatform p;
      grabtest::FakeHost h;
      grab::GrabAgent a(p, h);
      p.recording.granted = c.granted;
      p.portal.present = c.portal;
      EXPECT_EQ(ending([&] { a.run(args); }), 0);
      // An empty string for anything but exactly one line, which matches none of the expected
      // answers.
      return h.lines.size() == 1 ? h.lines[0].dump() : "";
    };
    EXPECT_EQ(answer({"--permission"}), c.permission);
    std::string decodable = c.decodeOnly ? R"({"readable":true})" : R"({"readable":false})";
    EXPECT_EQ(answer({"--validate", dir.file("uniform.png")}), decodable);
    EXPECT_EQ(answer({"--validate", dir.file("tiny.png")}), decodable);
    EXPECT_EQ(answer({"--validate", dir.file("broken.png")}), R"({"readable":false})");
    EXPECT_EQ(answer({"--validate", dir.file("missing.png")}), R"({"readable":false})");
  }
}

// The success path from start to end: the URI is decoded, the image is written again at the
// requested path, and the portal's temporary file goes away once the capture is saved.
TEST_F(Picker, APickedImageIsWrittenOwnerOnlyAtThePathAndThePortalsFileRemoved) {
  std::string path = openOneShot();
  std::string source = portalFile("Screenshot from the portal.png", variedPng(64, 48));
  EXPECT_EQ(ending([&] {
              platform.portal.answer(
                  {0, "file://" + portalFiles.path() + "/Screenshot%20from%20the%20portal.png"});
            }),
            0);
  // Fatal on failure, as the third record is read next.
  ASSERT_EQ(host.lines.size(), 3u);
  const auto& captured = host.lines[2];
  EXPECT_EQ(captured["event"], "captured");
  EXPECT_EQ(captured["path"], path);
  // The screen under the pointer, at its top-left corner, with the picked size.
  EXPECT_EQ(captured["origin"].dump(),
            R"({"displayId":6,"height":48.0,"width":64.0,"x":800.0,"y":-168.0})");
  // Readable and writable by the owner alone, whatever mode the portal gave its file.
  EXPECT_EQ(modeOf(path), 0600);
  EXPECT_FALSE(std::filesystem::exists(source));
  auto written = common::decodeImageFile(path);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->width, 64u);
  EXPECT_EQ(written->height, 48u);
  EXPECT_FALSE(agent.captureBusy);
}

// The portal may name a file that was there before the request (the user's
// own): it is used, but stays where it was.
TEST_F(Picker, OnlyAPortalFileMadeForThisRequestIsRemoved) {
  std::string older = portalFile("older.png", variedPng(20, 20));
  // A tick of the file system's clock later.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The request starts here, at least 50 ms after the older file was written, so their times can
  // be told apart.
  std::string path = openOneShot();
  EXPECT_EQ(ending([&] { platform.portal.answer({0, "file://" + older}); }), 0);
  EXPECT_EQ(host.events().back(), "captured");
  EXPECT_EQ(modeOf(path), 0600);
  EXPECT_TRUE(std::filesystem::exists(older));
}

// 8200 pixels are brought down to 8192. The height becomes 3 x 8192 / 8200 = 2.997 and is expected
// as 3, so it is not cut to 2. The record must state the scaled width, not the one the portal
// delivered.
TEST_F(Picker, AContentWiderThanTheLimitIsScaledToIt) {
  std::string path = openOneShot();
  portalFile("wide.png", variedPng(8200, 3));
  ending([&] { platform.portal.answer({0, "file://" + portalFiles.file("wide.png")}); });
  ASSERT_EQ(host.events().back(), "captured");
  EXPECT_EQ(host.lines.back()["origin"]["width"], 8192.0);
  auto written = common::decodeImageFile(path);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->width, 8192u);
  EXPECT_EQ(written->height, 3u);
}

// Response 1 is a cancel with status 0, even if it names a file; all other failures are an error
// with status 1. In each case there is one outcome event, nothing is left at the capture path, and
// the named files are untouched.
TEST_F(Picker, EveryOtherAnswerEndsWithoutAFileAndLeavesWhatItNamedAlone) {
  auto image = variedPng(20, 20);
  // A valid image, so the link to it is refused for being a link and not for its content.
  std::string target = portalFile("target.png", image);
  std::string notImage = portalFile("notes.txt", {'h', 'i', '\n'});
  ASSERT_EQ(::symlink(target.c_str(), portalFiles.file("link.png").c_str()), 0);
  struct Case {
    const char* name;
    platform::PortalAnswer answer;
    const char* event;
    int status;
  } cases[] = {
      {"cancelled", {1, std::nullopt}, "cancelled", 0},
      {"cancelled with a uri", {1, "file://" + target}, "cancelled", 0},
      {"other response", {2, std::nullopt}, "error", 1},
      {"unknown response", {7, "file://" + target}, "error", 1},
      {"success without uri", {0, std::nullopt}, "error", 1},
      {"not a file uri", {0, "https://example.com/shot.png"}, "error", 1},
      {"another host", {0, "file://elsewhere" + target}, "error", 1},
      {"relative", {0, "file:shot.png"}, "error", 1},
      {"a folder", {0, "file://" + portalFiles.path()}, "error", 1},
      {"a link", {0, "file://" + portalFiles.file("link.png")}, "error", 1},
      {"not an image", {0, "file://" + notImage}, "error", 1},
      {"missing", {0, "file://" + portalFiles.file("gone.png")}, "error", 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    grabtest::FakePlatform p;
    grabtest::FakeHost h;
    grab::GrabAgent a(p, h);
    p.recording.granted = false;
    p.portal.present = true;
    std::string path = dir.file("shot.png");
    ending([&] { a.run({"--capture", path}); });
    EXPECT_EQ(ending([&] { p.portal.answer(c.answer); }), c.status);
    EXPECT_EQ(h.events(), (Events{"requested", "picker-opened", c.event}));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::exists(notImage));
    EXPECT_TRUE(std::filesystem::is_symlink(portalFiles.file("link.png")));
  }
}

// The file appears after the picker was opened, so a check made at the start would miss it; the
// write itself must refuse an existing path.
TEST_F(Picker, AnExistingFileAtThePathIsNeverReplaced) {
  std::string path = openOneShot();
  testsupport::writeBytes(path, {'o', 'l', 'd'});
  std::string source = portalFile("new.png", variedPng(20, 20));
  EXPECT_EQ(ending([&] { platform.portal.answer({0, "file://" + source}); }), 1);
  EXPECT_EQ(host.events().back(), "error");
  EXPECT_EQ(std::filesystem::file_size(path), 3u);
  // Nothing was saved, so the portal's copy stays for the user.
  EXPECT_TRUE(std::filesystem::exists(source));
}

// Suspending counts as the outcome of an open capture. Whatever the portal still sends afterwards
// must neither write a line nor touch a file.
TEST_F(Picker, SuspendWhileOpenClosesItAndReportsCancelledOnce) {
  ending([&] { agent.run({"--watch", dir.path(), "Control+A"}); });
  host.onLine("capture");
  ASSERT_EQ(host.events(), (Events{"ready", "requested", "picker-opened"}));
  // Stays valid when later requests are added, because the list holds shared pointers and the
  // Request itself does not move.
  auto& request = *platform.portal.requests.back();
  // Requests while the picker is open write nothing.
  host.onLine("capture");
  // The hot key takes the same way as the command: ignored while a capture is busy.
  platform.keys.onPress();
  EXPECT_EQ(host.lines.size(), 3u);

  host.onLine("suspend");
  EXPECT_EQ(host.events().back(), "cancelled");
  EXPECT_TRUE(request.closed);
  EXPECT_FALSE(agent.captureBusy);
  // An answer already on its way, a second suspend: nothing more.
  std::string source = portalFile("late.png", variedPng(20, 20));
  // answerLate() skips the checks in answer(), so it is the agent that has to ignore these calls.
  platform.portal.answerLate({0, "file://" + source});
  platform.portal.answerLate({1, std::nullopt});
  host.onLine("suspend");
  // Ready, requested, picker-opened and one cancelled: the late answers and the second suspend
  // added nothing.
  EXPECT_EQ(host.lines.size(), 4u);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_TRUE(std::filesystem::exists(source));

  // Resumed, the next capture opens a new picker; its own answer counts.
  host.onLine("resume");
  host.onLine("capture");
  // A second request shows that the suspend released the busy state and that "resume" lets
  // captures in again.
  ASSERT_EQ(platform.portal.requests.size(), 2u);
  platform.portal.answer({1, std::nullopt});
  EXPECT_EQ(host.events(), (Events{"ready", "requested", "picker-opened", "cancelled", "requested",
                                   "picker-opened", "cancelled"}));
}

// The cancel settles the capture. A success that follows must not save an image or remove the
// portal's file, and a later failure must not add an error.
TEST_F(Picker, OnlyTheFirstAnswerCounts) {
  ending([&] { agent.run({"--watch", dir.path(), "Control+A"}); });
  host.onLine("capture");
  std::string source = portalFile("second.png", variedPng(20, 20));
  platform.portal.answer({1, std::nullopt});
  platform.portal.answerLate({0, "file://" + source});
  platform.portal.answerLate({2, std::nullopt});
  EXPECT_EQ(host.events(), (Events{"ready", "requested", "picker-opened", "cancelled"}));
  EXPECT_TRUE(std::filesystem::exists(source));
  // An answered picker is not closed again by suspend.
  host.onLine("suspend");
  EXPECT_FALSE(platform.portal.requests.back()->closed);
  // Suspending with no capture under way writes no second "cancelled".
  EXPECT_EQ(host.lines.size(), 4u);
}

}  // namespace
