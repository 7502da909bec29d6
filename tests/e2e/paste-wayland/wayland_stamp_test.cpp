// paste-stamp in a Wayland session: the marked item is the seat's clipboard,
// served by a detached process after the command ends, as wl-paste sees it.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/e2e/paste-wayland/wayland_fixture.h"

namespace {

using namespace testsupport;
using fixtures::Bytes;

// Checks paste-stamp from the outside, with wl-paste as an independent reader of the seat's
// clipboard. One test stamps a file, compares each offered type and then replaces the clipboard to
// see the serving process end. The other runs the probe and shows that it leaves the clipboard's
// content and change count as they were. Output is compared exactly, so wl-paste is told not to
// add a newline.
RunResult wlPaste(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/wl-paste", "--no-newline"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, WaylandClipboardTest::sessionEnv(), "", 10s);
}

// The paste-stamp processes still running in this session.
int stampProcesses(const std::string& runtimeDir) {
  int count = 0;
  DIR* proc = ::opendir("/proc");
  // If /proc cannot be opened the loop is skipped and the count stays 0.
  while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
    std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    char exe[4096];
    // readlink does not terminate the string, so its length comes from n. It fails for a process
    // that has just ended or may not be inspected, and such entries are skipped.
    ssize_t n = ::readlink(("/proc/" + pid + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0 || std::string(exe, static_cast<size_t>(n)) != TOOL_PASTE_STAMP) continue;
    std::ifstream environ("/proc/" + pid + "/environ");
    std::stringstream text;
    text << environ.rdbuf();
    // Entries in environ end with a NUL. Including it in the search stops a directory such as
    // /tmp/a from matching /tmp/ab, and so keeps other sessions' processes out of the count.
    if (text.str().find("XDG_RUNTIME_DIR=" + runtimeDir + '\0') != std::string::npos) ++count;
  }
  if (proc) ::closedir(proc);
  return count;
}

TEST_F(WaylandClipboardTest, TheMarkedItemOutlivesTheCommandWithItsTypesInOrderAndItsBytes) {
  // Large enough that serving it takes many writes.
  const Bytes png = fixtures::png(fixtures::noise(1200, 900));
  // The space is deliberate: it must come back as %20 in the file URL.
  std::string path = dir.file("shot one.png");
  fixtures::writeFile(path, png);
  // run returns once the command has ended, so whatever is read from here on is served by another
  // process.
  auto stamp = run({TOOL_PASTE_STAMP, path}, env(), {}, 10s);
  ASSERT_EQ(stamp.status, 0);
  EXPECT_EQ(stamp.out, "");

  auto types = wlPaste({"--list-types"});
  ASSERT_EQ(types.status, 0) << types.err;
  EXPECT_EQ(types.out, "image/png\ntext/uri-list\ndev.velmora.clipboard-image\ntext/html\n");
  auto image = wlPaste({"-t", "image/png"});
  EXPECT_TRUE(image.out == std::string(png.begin(), png.end())) << image.out.size();
  EXPECT_EQ(wlPaste({"-t", "text/uri-list"}).out, "file://" + dir.path() + "/shot%20one.png");
  auto token = wlPaste({"-t", "dev.velmora.clipboard-image"}).out;
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")))
      << token;
  // The HTML must repeat the token just read, so both types identify the same item.
  EXPECT_EQ(wlPaste({"-t", "text/html"}).out,
            "<meta name=\"dev.velmora.clipboard-image\" content=\"" + token + "\">");

  // Served until replaced, then gone.
  EXPECT_EQ(stampProcesses(session->runtimeDir()), 1);
  copy({'h', 'i'}, "text/plain");
  // Polled, because the process learns of its replacement only after the new copy is in place.
  EXPECT_TRUE(eventually([&] { return stampProcesses(session->runtimeDir()) == 0; }));
}

TEST_F(WaylandClipboardTest, TheProbeRoundTripsThroughXwaylandAndLeavesTheClipboardAlone) {
  copy({'k', 'e', 'e', 'p'}, "text/plain");
  auto before = clipboard->changeCount();
  auto probe = run({TOOL_PASTE_STAMP, "--probe"}, env(), {}, 10s);
  EXPECT_EQ(probe.status, 0);
  EXPECT_EQ(probe.out, "marked-image-preserved\n");
  EXPECT_EQ(clipboard->changeCount(), before);
  EXPECT_EQ(wlPaste({"-t", "text/plain"}).out, "keep");

  // Without Xwayland the session has no private pasteboard.
  auto noX = env();
  noX["DISPLAY"] = "";
  auto without = run({TOOL_PASTE_STAMP, "--probe"}, noX, {}, 10s);
  // A status of its own with no output, so a caller can tell a probe that could not run from one
  // that gave an answer.
  EXPECT_EQ(without.status, 2);
  EXPECT_EQ(without.out, "");
  EXPECT_EQ(clipboard->changeCount(), before);
}

}  // namespace
