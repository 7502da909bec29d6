// focus-tally's frontmost application and frame-squeeze's display in a
// Wayland session: read from the compositor's toplevel list, so native
// windows count as well as X ones.

// GoogleTest first: Xlib defines None as a macro.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/sway_session.h"

namespace {

using Json = nlohmann::json;
using namespace testsupport;

void collect(const Json& node, const std::string& appId, std::vector<const Json*>& found) {
  bool native = node.value("app_id", Json()).is_string() && node["app_id"] == appId;
  bool x =
      node.contains("window_properties") && node["window_properties"].value("class", "") == appId;
  if (native || x) found.push_back(&node);
  for (const char* list : {"nodes", "floating_nodes"})
    if (node.contains(list))
      for (const auto& child : node[list]) collect(child, appId, found);
}

const Json* byId(const Json& node, long id) {
  if (node.value("id", -1L) == id) return &node;
  for (const char* list : {"nodes", "floating_nodes"})
    if (node.contains(list))
      for (const auto& child : node[list])
        if (auto* found = byId(child, id)) return found;
  return nullptr;
}

// The sway session with what these tests do in it: native windows (foot with
// a chosen app_id) and focus moved through sway's IPC. Two outputs lie side
// by side, the second from x 1280.
class Sway : public SwaySession {
 public:
  static bool installed() {
    if (!SwaySession::installed()) return false;
    for (const char* path : {"/usr/bin/foot", "/usr/bin/xhost"})
      if (::access(path, X_OK) != 0) return false;
    return true;
  }

  explicit Sway(int outputs = 1) : SwaySession(outputs) {
    // The test's X clients need Xwayland to let the test's user in.
    bool xReady = eventually(
        [&] {
          return run({"/usr/bin/xhost"}, {{"DISPLAY", xDisplay()}}, "", 5000ms).status == 0;
        },
        15000ms);
    if (!xReady) throw std::runtime_error("Xwayland did not let the test in");
  }

  std::string xDisplay() const { return env().at("DISPLAY"); }

  // A command through sway's IPC; true when sway accepted it.
  bool command(const std::string& text) { return swaymsg(text).status == 0; }

  Json tree() {
    auto json = Json::parse(query("get_tree"), nullptr, false);
    return json.is_discarded() ? Json() : json;
  }

  // The containers of windows whose app_id (native) or class (X) matches.
  std::vector<long> windows(const std::string& appId) {
    auto whole = tree();
    std::vector<const Json*> nodes;
    collect(whole, appId, nodes);
    std::vector<long> ids;
    for (auto* node : nodes) ids.push_back(node->value("id", -1L));
    return ids;
  }

  // A new native window with this app_id once sway has mapped it: its
  // container id; nothing if it never appeared.
  std::optional<long> openNative(const std::string& appId) {
    auto before = windows(appId);
    auto clientEnv = env();
    clientEnv["DISPLAY"] = "";
    clients_.push_back(std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/foot", "--app-id", appId, "/bin/sleep", "60"},
        clientEnv));
    std::optional<long> id;
    eventually(
        [&] {
          for (long candidate : windows(appId))
            if (std::find(before.begin(), before.end(), candidate) == before.end())
              return id = candidate, true;
          return false;
        },
        10000ms);
    return id;
  }

  // Focuses a container and waits until sway has it focused.
  bool focus(long id) {
    if (!command("[con_id=" + std::to_string(id) + "] focus")) return false;
    return eventually([&] {
      auto whole = tree();
      auto* node = byId(whole, id);
      return node && node->value("focused", false);
    });
  }

 private:
  // Closed before sway goes.
  std::vector<std::unique_ptr<Process>> clients_;
};

void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

Json report(const std::string& app, const std::string& bundle) {
  return Json{{"app", app}, {"bundle", bundle}};
}

// The next line of focus-tally that is neither a count nor its permission.
std::optional<Json> nextReport(Process& tool, Millis timeout = 5000ms) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto line = tool.readLine(left);
    if (!line) return std::nullopt;
    auto json = Json::parse(*line, nullptr, false);
    if (json.is_discarded()) return Json{{"unparsed", *line}};
    if (json.contains("k") || json.contains("perm")) continue;
    return json;
  }
}

// An X client's window, which sway takes over through Xwayland.
class XWindow {
 public:
  XWindow(const std::string& display, const std::string& instance, const std::string& className)
      : display_(XOpenDisplay(display.c_str())) {
    if (!display_) throw std::runtime_error("no X display");
    window_ =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 300, 200, 0, 0, 0xffffff);
    XClassHint hint{const_cast<char*>(instance.c_str()), const_cast<char*>(className.c_str())};
    XSetClassHint(display_, window_, &hint);
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  ~XWindow() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

 private:
  Display* display_;
  Window window_;
};

// Xwayland's monitors by their left edge: the number frame-squeeze prints
// for each (the monitor's name atom).
std::map<int, uint32_t> monitorsByLeftEdge(const std::string& name) {
  std::map<int, uint32_t> numbers;
  Display* display = XOpenDisplay(name.c_str());
  if (!display) return numbers;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  for (int i = 0; i < count; ++i) numbers[monitors[i].x] = uint32_t(monitors[i].name);
  if (monitors) XRRFreeMonitors(monitors);
  XCloseDisplay(display);
  return numbers;
}

class ToplevelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Sway::installed()) GTEST_SKIP() << "sway, Xwayland or foot is not installed";
  }
};

TEST_F(ToplevelTest, EachActivatedApplicationIsReportedByItsDesktopEntry) {
  Sway sway;
  TempDir dataHome, dataDirs;
  std::filesystem::create_directories(dataHome.file("applications"));
  write(dataHome.file("applications/org.example.Alpha.desktop"),
        "[Desktop Entry]\nType=Application\nExec=true\nName=Alpha\nName[de]=Alphaprogramm\n");
  write(dataHome.file("applications/beta-viewer.desktop"),
        "[Desktop Entry]\nType=Application\nExec=true\nName=Beta\nName[de]=Betabetrachter\n"
        "StartupWMClass=BetaView\n");

  auto alpha = sway.openNative("org.example.Alpha");
  ASSERT_TRUE(alpha);
  auto env = sway.env();
  env["XDG_DATA_HOME"] = dataHome.path();
  env["XDG_DATA_DIRS"] = dataDirs.path();
  env["LC_ALL"] = "de_DE.UTF-8";
  env["LANGUAGE"] = "de";
  Process tool({TOOL_FOCUS_TALLY}, env);
  ASSERT_EQ(nextReport(tool), report("Alphaprogramm", "org.example.Alpha"));

  // A new window takes the focus: B by its StartupWMClass.
  auto beta = sway.openNative("BetaView");
  ASSERT_TRUE(beta);
  ASSERT_EQ(nextReport(tool), report("Betabetrachter", "beta-viewer"));

  ASSERT_TRUE(sway.focus(*alpha));
  ASSERT_EQ(nextReport(tool), report("Alphaprogramm", "org.example.Alpha"));

  // Another window of A is no activation; the report after it is the next
  // application's, and a report that should not have come shows up first.
  auto alpha2 = sway.openNative("org.example.Alpha");
  ASSERT_TRUE(alpha2);
  ASSERT_TRUE(sway.focus(*alpha));

  // An X window carries its class as app_id; without an entry it is named
  // by the class.
  XWindow gamma(sway.xDisplay(), "gamma", "GammaClass");
  ASSERT_EQ(nextReport(tool, 10000ms), report("GammaClass", ""));

  // A native app_id without an entry names itself.
  auto delta = sway.openNative("delta-tool");
  ASSERT_TRUE(delta);
  ASSERT_EQ(nextReport(tool), report("delta-tool", ""));

  // The activated window closes: the focus passes on, and the tool goes on.
  ASSERT_TRUE(sway.command("[con_id=" + std::to_string(*delta) + "] kill"));
  auto after = nextReport(tool);
  ASSERT_TRUE(after);
  EXPECT_NE(*after, report("delta-tool", ""));
  EXPECT_TRUE(tool.running());
  EXPECT_EQ(tool.errors(), "");
}

TEST_F(ToplevelTest, DisplayIsTheMonitorShowingTheActivatedToplevelsOutput) {
  Sway sway(2);
  auto monitors = monitorsByLeftEdge(sway.xDisplay());
  ASSERT_EQ(monitors.size(), 2u);
  ASSERT_TRUE(monitors.count(0) && monitors.count(1280));

  // Nothing activated: no display, and no fallback to another route.
  auto none = run({TOOL_FRAME_SQUEEZE, "--display"}, sway.env());
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");

  ASSERT_TRUE(sway.command("focus output HEADLESS-1"));
  auto left = sway.openNative("left-app");
  ASSERT_TRUE(left);
  ASSERT_TRUE(sway.command("focus output HEADLESS-2"));
  auto right = sway.openNative("right-app");
  ASSERT_TRUE(right);

  struct Step {
    const char* name;
    long window;
    int leftEdge;
  };
  const Step steps[] = {
      {"on the second output", *right, 1280},
      {"on the first output", *left, 0},
      {"back on the second", *right, 1280},
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(sway.focus(step.window)) << step.name;
    auto result = run({TOOL_FRAME_SQUEEZE, "--display"}, sway.env());
    EXPECT_EQ(result.status, 0) << step.name;
    EXPECT_EQ(result.out, std::to_string(monitors[step.leftEdge]) + "\n") << step.name;
    EXPECT_EQ(result.err, "") << step.name;
  }
}

TEST_F(ToplevelTest, ACompositorThatNeverAnswersHoldsNoTool) {
  Sway sway;
  // A socket that takes connections and says nothing.
  TempDir runtime;
  int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = runtime.file("wayland-silent");
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 8), 0);
  auto env = sway.env();
  env["WAYLAND_DISPLAY"] = "wayland-silent";
  env["XDG_RUNTIME_DIR"] = runtime.path();

  // The Xwayland route answers instead, in bounded time.
  auto result = run({TOOL_FRAME_SQUEEZE, "--display"}, env, "", 15000ms);
  EXPECT_NE(result.status, -1) << "still running";
  EXPECT_EQ(result.err, "");
  ::close(silent);
}

}  // namespace
