// paste-stamp on a private X server: what clients read back from the
// clipboard, the detached owner's life, the probe and refused starts.
#include <gtest/gtest.h>
// After GoogleTest: Xlib defines None as a macro.
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/x11/connection.h"
#include "platform/x11/pasteboard.h"
#include "tests/support/process.h"
#include "tests/support/clipboard_test.h"
#include "tests/support/x_server.h"

namespace {

using namespace testsupport;
using Clock = std::chrono::steady_clock;

const std::regex kUuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

std::string pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 97 + i / 5) & 0xff);
  return s;
}

// A live (not yet reaped is fine, but not a zombie) process.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

// Live processes running the tool on this display.
std::vector<pid_t> stampProcesses(const std::string& display) {
  std::vector<pid_t> pids;
  for (auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string argv0;
    std::getline(cmdline, argv0, '\0');
    if (argv0 != TOOL_PASTE_STAMP || !alive(std::stoi(name))) continue;
    std::ifstream environ(entry.path() / "environ");
    std::string variable;
    while (std::getline(environ, variable, '\0'))
      if (variable == "DISPLAY=" + display) pids.push_back(std::stoi(name));
  }
  return pids;
}

class StampTest : public testsupport::ClipboardTest {
 protected:

  std::string writeFile(const std::string& name, const std::string& content) {
    std::ofstream(dir.file(name), std::ios::binary) << content;
    return dir.file(name);
  }

  RunResult stamp(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), TOOL_PASTE_STAMP);
    if (env.empty()) env = server->env();
    return run(args, env, {}, 10000ms);
  }

  std::string readClipboard(const std::string& target) {
    return server->client({"/usr/bin/xclip", "-selection", "clipboard", "-o", "-t", target}).out;
  }

  // xclip holding the clipboard in the foreground.
  std::unique_ptr<Process> xclipOwner(const std::string& content) {
    auto before = clipboard->changeCount();
    auto p = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t",
                                 "image/png", "-i", writeFile("xclip.png", content)},
        server->env());
    EXPECT_TRUE(eventually([&] { return clipboard->changeCount() != before; }));
    return p;
  }

  pid_t clipboardOwnerPid() {
    Display* d = connection->display();
    Window owner = XGetSelectionOwner(d, connection->atom("CLIPBOARD"));
    if (owner == None) return -1;
    XResClientIdSpec spec{owner, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    pid_t pid = -1;
    if (XResQueryClientIds(d, 1, &spec, &count, &values) == Success) {
      for (long i = 0; i < count; ++i)
        if (XResGetClientPid(&values[i]) > 0) pid = XResGetClientPid(&values[i]);
      XResClientIdsDestroy(count, values);
    }
    return pid;
  }

  TempDir dir;
};


TEST_F(StampTest, ClientsReadTheMarkedItem) {
  std::string png = "\x89PNG\r\n\x1a\n" + pattern(20000);
  auto path = writeFile("My Shot #1.png", png);
  auto result = stamp({path});
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");

  EXPECT_EQ(readClipboard("image/png"), png);
  std::string targets = readClipboard("TARGETS");
  for (auto target : {"image/png", "text/uri-list", "dev.velmora.clipboard-image", "text/html"})
    EXPECT_NE(targets.find(std::string(target) + "\n"), std::string::npos) << targets;
  EXPECT_EQ(readClipboard("text/uri-list"), "file://" + dir.path() + "/My%20Shot%20%231.png");
  std::string token = readClipboard("dev.velmora.clipboard-image");
  EXPECT_TRUE(std::regex_match(token, kUuid)) << token;
  EXPECT_EQ(readClipboard("text/html"),
            "<meta name=\"dev.velmora.clipboard-image\" content=\"" + token + "\">");

  // The watcher sees the four identifiers, the marker among them.
  EXPECT_EQ(clipboard->itemTypes(),
            (std::vector<std::string>{"public.png", "public.file-url",
                                      "dev.velmora.clipboard-image", "public.html"}));

  ASSERT_EQ(stamp({path}).status, 0);
  EXPECT_NE(readClipboard("dev.velmora.clipboard-image"), token);
}

TEST_F(StampTest, LargeImagesAreServedInChunks) {
  std::string png = pattern(3'000'000);
  ASSERT_EQ(stamp({writeFile("big.png", png)}).status, 0);
  EXPECT_EQ(readClipboard("image/png"), png);
  auto read = clipboard->dataForType("public.png", 8 << 20);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(read->begin(), read->end()), png);
}

TEST_F(StampTest, OwnerDetachesAndEndsWhenTheClipboardIsTaken) {
  Process tool({TOOL_PASTE_STAMP, writeFile("x.png", "png")}, server->env());
  auto started = Clock::now();
  // The owner lets go of the caller's pipes: output ends with the tool.
  EXPECT_EQ(tool.readAll(5000ms), "");
  EXPECT_LT(Clock::now() - started, 4s);
  EXPECT_EQ(tool.wait(), 0);

  pid_t owner = clipboardOwnerPid();
  ASSERT_GT(owner, 0);
  EXPECT_NE(owner, tool.pid());
  EXPECT_TRUE(alive(owner));
  EXPECT_NE(getsid(owner), getsid(0));

  auto other = xclipOwner("other");
  EXPECT_TRUE(eventually([&] { return !alive(owner); }));
  EXPECT_EQ(readClipboard("image/png"), "other");
}

TEST_F(StampTest, ProbeLeavesTheClipboardAndNoProcessBehind) {
  auto holder = xclipOwner("held");  // also ends owners left by earlier tests
  EXPECT_TRUE(eventually([&] { return stampProcesses(server->display()).empty(); }));
  auto before = clipboard->changeCount();
  for (auto args : {std::vector<std::string>{"--probe"},
                    std::vector<std::string>{"--probe", "extra", "args"}}) {
    auto result = stamp(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "marked-image-preserved\n");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(stampProcesses(server->display()).empty());
  }
  EXPECT_EQ(clipboard->changeCount(), before);
  EXPECT_EQ(readClipboard("image/png"), "held");
}

TEST_F(StampTest, RefusedStartsLeaveTheClipboardAsItWas) {
  auto holder = xclipOwner("held");
  auto file = writeFile("x.png", "png");
  std::filesystem::create_directory(dir.file("folder"));
  auto before = clipboard->changeCount();
  const std::vector<std::vector<std::string>> cases = {
      {}, {file, file}, {dir.file("missing.png")}, {dir.file("folder")}};
  for (const auto& args : cases) {
    auto result = stamp(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out + result.err, "");
  }
  EXPECT_EQ(clipboard->changeCount(), before);
  EXPECT_EQ(readClipboard("image/png"), "held");
}

TEST_F(StampTest, NoDisplayIsAFailedRun) {
  auto file = writeFile("x.png", "png");
  for (auto args : {std::vector<std::string>{file}, std::vector<std::string>{"--probe"}}) {
    auto result = stamp(args, {{"DISPLAY", ":9999"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out + result.err, "");
  }
}

}  // namespace
