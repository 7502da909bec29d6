// paste-watch in a Wayland session: copies by native and X clients reach it
// through the data-control protocol, whichever window has the focus.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/e2e/paste-wayland/wayland_fixture.h"

namespace {

using namespace testsupport;
using fixtures::Bytes;

// Runs paste-watch in the sway session that the suite shares and checks which clipboard changes it
// saves. The tests copy through wl-copy, xclip or the tests' own owner, then expect one event with
// a matching file or a quiet period with an empty folder. Two tests skip the watcher and use the
// fixture's own reader to check type mapping and size bounds. The test that takes the compositor
// down starts a session of its own, so the shared one survives.
common::Image gradient(uint32_t width, uint32_t height) {
  return fixtures::makeImage(width, height, [=](uint32_t x, uint32_t y) {
    // The masks keep wide coordinates inside their byte: x = 299 becomes 43 instead of spilling
    // into the next one. The right half's top byte follows y, reaching 199 * 255 / 200 = 253 at a
    // height of 200.
    return (x < width / 2 ? 0xFF000000u : (y * 255 / height) << 24) | (x & 0xFF) << 8 | (y & 0xFF);
  });
}

TEST_F(WaylandClipboardTest, SavesANativeCopyWithItsPixelsWhileANativeWindowHasTheFocus) {
  focusNative("dev.velmora.native-a");
  startWatcher(out.path());
  auto image = gradient(300, 200);
  copy(fixtures::png(image));
  auto first = expectSaved("native copy", &image);
  // The watcher counts from its own start, so copies made by earlier tests in the shared session
  // do not show.
  EXPECT_EQ(first["changeCount"], 1);
  auto shot = fixtures::screenLike(640, 400);
  copy(fixtures::png(shot));
  auto second = expectSaved("second native copy", &shot);
  EXPECT_EQ(second["changeCount"], 2);
}

TEST_F(WaylandClipboardTest, SavesACopyByAnXClientOnceThroughTheSameRoute) {
  focusX("velmora-x");
  startWatcher(out.path());
  auto image = gradient(64, 48);
  copyFromX(fixtures::png(image));
  expectSaved("X copy", &image);
  // A copy on Xwayland also appears on the Wayland side, so a watcher following both would report
  // it twice.
  expectRefused("the same copy again");
}

// A Wayland session whose compositor cannot be asked (as one offering no
// data-control) keeps the X clipboard on Xwayland.
TEST_F(WaylandClipboardTest, FallsBackToXwaylandWithoutTheProtocol) {
  focusX("velmora-fallback");
  // Only the watcher gets the socket name that does not exist; xclip and the test's reader stay
  // connected to the session.
  startWatcher(out.path(), {{"WAYLAND_DISPLAY", "wayland-absent"}});
  auto image = gradient(40, 40);
  copyFromX(fixtures::png(image));
  expectSaved("X copy seen on Xwayland", &image);
}

TEST_F(WaylandClipboardTest, NeitherWhatWasThereAtStartNorThePrimarySelectionIsAChange) {
  copy(fixtures::png(gradient(64, 64)));
  startWatcher(out.path());
  expectRefused("already on the clipboard");
  auto before = clipboard->changeCount();
  // copy does not wait for a change here, since none is expected; the settling time in
  // expectRefused gives a wrong save its chance to appear.
  copy(fixtures::png(gradient(32, 32)), "image/png", /*primary=*/true);
  expectRefused("copied as the primary selection");
  EXPECT_EQ(clipboard->changeCount(), before);
  auto image = gradient(48, 32);
  copy(fixtures::png(image));
  // Still 1, so neither the copy before the start nor the primary selection was counted.
  EXPECT_EQ(expectSaved("copied afterwards", &image)["changeCount"], 1);
}

TEST_F(WaylandClipboardTest, MapsOfferedMimeTypesThroughTheSharedTypeTable) {
  struct Case {
    std::vector<std::string> mimeTypes;
    std::vector<std::string> types;
  };
  // JPEG and BMP vanish beside PNG, but JPEG alone is kept under its MIME name. The five text
  // targets fold into one type, and bookkeeping targets such as TARGETS yield none.
  const std::vector<Case> cases = {
      {{"image/png", "image/jpeg", "image/bmp", "x-kde-force-image-copy"}, {"public.png"}},
      {{"image/tiff", "application/x-qt-image"}, {"public.tiff"}},
      {{"image/jpeg"}, {"image/jpeg"}},
      {{"text/plain;charset=utf-8", "UTF8_STRING", "TEXT", "STRING", "text/plain"},
       {"public.utf8-plain-text"}},
      {{"text/uri-list", "text/html", "chromium/x-source-url", "SAVE_TARGETS", "TARGETS"},
       {"public.file-url", "public.html", "org.chromium.source-url"}},
      {{"image/png", "text/uri-list", "dev.velmora.clipboard-image", "text/html"},
       {"public.png", "public.file-url", "dev.velmora.clipboard-image", "public.html"}},
  };
  for (const auto& c : cases) {
    // Three bytes are enough, because only the type lists are looked at.
    offer("exact", {1, 2, 3}, c.mimeTypes);
    EXPECT_EQ(clipboard->mimeTypes(), c.mimeTypes) << c.mimeTypes.front();
    EXPECT_EQ(clipboard->itemTypes(), c.types) << c.mimeTypes.front();
    EXPECT_EQ(clipboard->itemCount(), 1u);
  }
}

TEST_F(WaylandClipboardTest, ReadsAreBoundedInSize) {
  Bytes bytes(100'000);
  // Values wrap at 256, so i = 37 gives 259 - 256 = 3; varying bytes show lost or shifted data
  // that a constant fill would hide.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  offer("exact", bytes, {"image/png"});
  EXPECT_EQ(clipboard->dataForType("public.png", bytes.size()), bytes);
  // The bound is inclusive: 100,000 bytes fit a bound of 100,000, and a bound of 99,999 yields
  // nothing rather than a truncated image.
  EXPECT_EQ(clipboard->dataForType("public.png", bytes.size() - 1), std::nullopt);
  EXPECT_EQ(clipboard->dataForType("public.tiff", bytes.size()), std::nullopt);
}

TEST_F(WaylandClipboardTest, GivesUpOnHostileOffersAndKeepsWatching) {
  auto png = fixtures::png(fixtures::noise(400, 300));
  Bytes overLimit = fixtures::png(fixtures::noise(2000, 1500));
  // Guards the test itself: if the noise ever compressed below the limit, the oversized case would
  // be an ordinary save.
  ASSERT_GT(overLimit.size(), 8'388'608u);
  struct Case {
    const char* mode;
    const Bytes* bytes;
    Millis settle;
  };
  // Silent and endless owners are dropped after the per-read bound and the
  // whole-read cap; give them that long.
  const std::vector<Case> cases = {{"silent", &png, 4500ms},
                                   {"endless", &png, 4500ms},
                                   {"exact", &overLimit, 3000ms},
                                   {"die", &png, 2500ms}};
  startWatcher(out.path());
  for (const auto& c : cases) {
    offer(c.mode, *c.bytes, {"image/png"});
    expectRefused(c.mode, c.settle);
    // An ordinary copy after each bad owner shows that the watcher still polls. It also removes
    // its file again, which the next expectRefused relies on.
    auto image = gradient(40, 30);
    copy(fixtures::png(image));
    expectSaved(std::string("a copy after ") + c.mode, &image);
  }
}

TEST_F(WaylandClipboardTest, EndsWithStatusOneWhenTheCompositorGoesAway) {
  auto own = std::make_unique<SwaySession>(1);
  Process lone({TOOL_PASTE_WATCH, out.path()}, own->env());
  std::this_thread::sleep_for(700ms);
  ASSERT_TRUE(lone.running());
  // Ends the compositor while the watcher is connected to it, which must make the watcher exit by
  // itself within five seconds.
  own.reset();
  EXPECT_EQ(lone.wait(5s), 1);
  EXPECT_EQ(lone.readAll(1s), "");
}

TEST_F(WaylandClipboardTest, LeavesTheMarkedItemAlone) {
  startWatcher(out.path());
  std::string path = dir.file("marked.png");
  fixtures::writeFile(path, fixtures::png(gradient(64, 64)));
  // Taken before the command runs; read afterwards, it could already include the new item and the
  // wait would time out.
  auto before = clipboard->changeCount();
  auto stamp = run({TOOL_PASTE_STAMP, path}, env(), {}, 10s);
  ASSERT_EQ(stamp.status, 0);
  awaitChange(before);
  expectRefused("the marked item");
  auto image = gradient(32, 32);
  copy(fixtures::png(image));
  expectSaved("a copy afterwards", &image);
}

}  // namespace
