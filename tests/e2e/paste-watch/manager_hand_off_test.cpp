// A clipboard manager that takes the clipboard over from the application
// (when it exits, or to keep the contents alive) serves the same image
// again: that is no new copy. The same image copied again by an
// application is.
#include <gtest/gtest.h>

#include "tests/e2e/paste-watch/watch_fixture.h"

namespace {

using namespace testsupport;

TEST_F(PasteWatchTest, AClipboardManagersHandOffIsNoNewScreenshot) {
  startWatcher(out.path());
  const Bytes a = fixtures::png(fixtures::screenLike(320, 200));
  const Bytes b = fixtures::png(fixtures::screenLike(330, 200));
  const std::string aText(a.begin(), a.end()), bText(b.begin(), b.end());

  auto count = place(a);
  EXPECT_FALSE(clipboard->heldByClipboardManager());
  expectSaved("copied by xclip", count);

  // xclip exits; a tick sees the clipboard without an owner; then the
  // manager takes it over with what it had saved.
  auto before = clipboard->changeCount();
  owners.clear();
  awaitOwnerChange(before);
  std::this_thread::sleep_for(kSettle);
  placeOwner({.targets = {{"image/png", aText}}, .clipboardManager = true});
  EXPECT_TRUE(clipboard->heldByClipboardManager());
  expectRefused("the manager's hand-off after the application exited");

  count = place(a);
  EXPECT_FALSE(clipboard->heldByClipboardManager());
  expectSaved("the same image copied again", count);

  // A manager that takes over while the application still runs.
  placeOwner({.targets = {{"image/png", aText}}, .clipboardManager = true});
  expectRefused("the manager keeping the contents alive");
  placeOwner({.targets = {{"image/png", aText}}, .clipboardManager = true});
  expectRefused("the manager taking over once more");

  // What the manager serves that was not just read is new.
  count = placeOwner({.targets = {{"image/png", bText}}, .clipboardManager = true});
  expectSaved("another image from the manager", count);
}

}  // namespace
