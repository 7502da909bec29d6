// "--display" on a private X server with two RandR monitors and a window
// manager; the windows belong to this test process.

// GoogleTest first: Xlib defines None as a macro.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/x_server.h"

namespace {

using namespace testsupport;

struct Geometry {
  int x, y, width, height;
  bool operator==(const Geometry&) const = default;
};

class Client {
 public:
  explicit Client(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
    if (!display_) throw std::runtime_error("no display");
  }
  ~Client() { XCloseDisplay(display_); }
  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  // The name atoms of the monitors, in the server's order.
  std::map<std::string, uint32_t> monitors() {
    std::map<std::string, uint32_t> result;
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display_, root(), True, &count);
    for (int i = 0; i < count; ++i) {
      char* name = XGetAtomName(display_, info[i].name);
      result[name] = static_cast<uint32_t>(info[i].name);
      XFree(name);
    }
    XRRFreeMonitors(info);
    return result;
  }

  Window activeWindow() {
    auto values = windowProperty(root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return values.empty() ? None : values[0];
  }
  std::vector<unsigned long> windowProperty(Window w, const char* name, Atom type) {
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display_, w, atom(name), 0, 1024, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
      auto items = reinterpret_cast<unsigned long*>(data);
      values.assign(items, items + count);
    }
    if (data) XFree(data);
    return values;
  }
  std::optional<Geometry> geometry(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, w, &a)) return std::nullopt;
    int x, y;
    Window child;
    XTranslateCoordinates(display_, w, root(), 0, 0, &x, &y, &child);
    return Geometry{x, y, a.width, a.height};
  }

 private:
  Display* display_;
};

// A managed, undecorated top-level window of this process at an exact
// root position.
class TestWindow {
 public:
  // Without a type (empty) the window has no _NET_WM_WINDOW_TYPE; with
  // transientFor it is that window's transient.
  TestWindow(Client& client, Geometry g, const char* type = "_NET_WM_WINDOW_TYPE_NORMAL",
             bool withPid = true, bool windowManager = true, Window transientFor = None)
      : client_(client) {
    Display* d = client.display();
    window_ = XCreateSimpleWindow(d, client.root(), g.x, g.y, g.width, g.height, 0, 0, 0xffffff);
    if (withPid) {
      long pid = getpid();
      XChangeProperty(d, window_, client.atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&pid), 1);
    }
    if (*type) {
      Atom typeAtom = client.atom(type);
      XChangeProperty(d, window_, client.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&typeAtom), 1);
    }
    if (transientFor != None) XSetTransientForHint(d, window_, transientFor);
    // No decorations: the client's rectangle is the window's whole rectangle.
    long motif[5] = {2, 0, 0, 0, 0};
    Atom motifAtom = client.atom("_MOTIF_WM_HINTS");
    XChangeProperty(d, window_, motifAtom, motifAtom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = g.x, hints.y = g.y, hints.width = g.width, hints.height = g.height;
    XSetWMNormalHints(d, window_, &hints);
    XMapWindow(d, window_);
    XSync(d, False);
    if (!windowManager) {
      placed_ = true;
      return;
    }
    // Placed only once the window manager has taken the window over, since
    // it may move a window when it does.
    auto managed = [&] {
      for (auto w : client.windowProperty(client.root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW))
        if (w == window_) return true;
      return false;
    };
    // A window mapped while the window manager was still starting is never
    // taken over: mapping it again asks once more.
    bool isManaged = eventually(managed, 2000ms);
    if (!isManaged) {
      XUnmapWindow(d, window_);
      XMapWindow(d, window_);
      XSync(d, False);
      isManaged = eventually(managed, 10000ms);
    }
    placed_ = isManaged && eventually([&] {
                XMoveResizeWindow(d, window_, g.x, g.y, unsigned(g.width), unsigned(g.height));
                XSync(d, False);
                return client.geometry(window_) == g;
              });
  }
  ~TestWindow() {
    XDestroyWindow(client_.display(), window_);
    XSync(client_.display(), False);
  }
  Window id() const { return window_; }
  bool placed() const { return placed_; }

  // Asks the window manager to raise and focus it, as a pager would.
  bool activate() {
    Display* d = client_.display();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window_;
    e.xclient.message_type = client_.atom("_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, client_.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d, False);
    return eventually([&] {
      auto stacking =
          client_.windowProperty(client_.root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
      return client_.activeWindow() == window_ && !stacking.empty() && stacking.back() == window_;
    });
  }

 private:
  Client& client_;
  Window window_ = None;
  bool placed_ = false;
};

// Tool output and status, and proof that standard input was left alone.
std::pair<std::string, int> locate(const XServer& server,
                                   std::vector<std::string> args = {"--display"}) {
  std::vector<std::string> argv{"/bin/sh", "-c", "\"$0\" \"$@\"; echo \"status=$?\"; cat",
                                TOOL_FRAME_SQUEEZE};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = run(argv, server.env(), "unread");
  EXPECT_EQ(result.err, "");
  const std::string tail = "unread";
  EXPECT_TRUE(result.out.size() >= tail.size() &&
              result.out.compare(result.out.size() - tail.size(), tail.size(), tail) == 0)
      << result.out;
  auto marker = result.out.find("status=");
  if (marker == std::string::npos) return {result.out, -1};
  return {result.out.substr(0, marker), std::atoi(result.out.c_str() + marker + 7)};
}

class DisplayLocator : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto options = twoMonitors();
    options.windowManager = true;
    server_ = new XServer(options);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    client_ = std::make_unique<Client>(server_->display());
    auto monitors = client_->monitors();
    left_ = std::to_string(monitors.at("left"));
    right_ = std::to_string(monitors.at("right"));
  }

  static XServer* server_;
  std::unique_ptr<Client> client_;
  // Root coordinates: left is 1440 x 900 at (0, 180), the primary; right is
  // 1920 x 1080 at (1440, 0).
  std::string left_, right_;
};

XServer* DisplayLocator::server_ = nullptr;

TEST_F(DisplayLocator, PrintsTheMonitorHoldingMostOfTheWindow) {
  struct Case {
    const char* name;
    Geometry geometry;
    std::string* expected;
  };
  const Case cases[] = {
      {"60 % on the left", {840, 300, 1000, 300}, &left_},
      {"60 % on the right", {1040, 300, 1000, 300}, &right_},
      {"an exact half: the primary, reported first", {940, 300, 1000, 300}, &left_},
      {"wholly on the right", {2000, 100, 400, 300}, &right_},
  };
  for (const auto& c : cases) {
    TestWindow window(*client_, c.geometry);
    ASSERT_TRUE(window.placed()) << c.name;
    ASSERT_TRUE(window.activate()) << c.name;
    auto [out, status] = locate(*server_);
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(out, *c.expected + "\n") << c.name;
  }
}

TEST_F(DisplayLocator, TheSwitchCountsAnywhereAmongTheArguments) {
  TestWindow window(*client_, {2000, 100, 400, 300});
  ASSERT_TRUE(window.placed() && window.activate());
  for (std::vector<std::string> args : {std::vector<std::string>{"640", "480", "--display"},
                                        {"--display", "x"},
                                        {"a", "--display", "b", "c"}}) {
    auto [out, status] = locate(*server_, args);
    EXPECT_EQ(status, 0) << ::testing::PrintToString(args);
    EXPECT_EQ(out, right_ + "\n");
  }
}

TEST_F(DisplayLocator, OnlyWindowsOnOtherLayersOrOffScreenFindNothing) {
  TestWindow minimized(*client_, {300, 400, 400, 300});
  TestWindow utility(*client_, {2000, 100, 400, 300}, "_NET_WM_WINDOW_TYPE_UTILITY");
  TestWindow menu(*client_, {200, 300, 400, 300}, "_NET_WM_WINDOW_TYPE_MENU");
  ASSERT_TRUE(minimized.placed() && utility.placed() && menu.placed());
  Display* d = client_->display();
  XIconifyWindow(d, minimized.id(), DefaultScreen(d));
  XSync(d, False);
  ASSERT_TRUE(eventually([&] {
    XWindowAttributes a;
    return XGetWindowAttributes(d, minimized.id(), &a) && a.map_state == IsUnmapped;
  }));
  ASSERT_TRUE(utility.activate());
  auto [out, status] = locate(*server_);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "");
}

// An application's dialog, and a transient window without a type, are its
// ordinary windows: in front, they decide the display (not the main window
// behind them).
TEST_F(DisplayLocator, DialogsAndTransientWindowsAreOrdinaryWindows) {
  TestWindow main(*client_, {200, 400, 400, 300});
  ASSERT_TRUE(main.placed());
  TestWindow dialog(*client_, {2000, 100, 400, 300}, "_NET_WM_WINDOW_TYPE_DIALOG", true, true,
                    main.id());
  ASSERT_TRUE(dialog.placed() && dialog.activate());
  auto [out, status] = locate(*server_);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, right_ + "\n");

  TestWindow transient(*client_, {2400, 500, 300, 200}, "", true, true, main.id());
  ASSERT_TRUE(transient.placed() && transient.activate());
  std::tie(out, status) = locate(*server_);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, right_ + "\n");
}

TEST_F(DisplayLocator, TheOwnerIsFoundWithoutItsPidProperty) {
  // A client need not set _NET_WM_PID: the server knows this process.
  TestWindow mine(*client_, {2000, 100, 400, 300}, "_NET_WM_WINDOW_TYPE_NORMAL", false);
  ASSERT_TRUE(mine.placed() && mine.activate());
  auto [out, status] = locate(*server_);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, right_ + "\n");
}

// openbox keeps every window at least partly on a monitor, so here the test
// publishes the window manager's root properties itself for two plain
// top-level windows.
TEST(DisplayLocatorOutsideMonitors, AFrontWindowOutsideEveryMonitorIsPassedOver) {
  XServer server(twoMonitors());
  Client client(server.display());
  // Above the left monitor lies a strip of the root that no monitor shows.
  TestWindow back(client, {2000, 400, 300, 300}, "_NET_WM_WINDOW_TYPE_NORMAL", true, false);
  TestWindow front(client, {100, 20, 200, 100}, "_NET_WM_WINDOW_TYPE_NORMAL", true, false);
  Display* d = client.display();
  unsigned long stacking[] = {back.id(), front.id()};  // bottom to top
  XChangeProperty(d, client.root(), client.atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(stacking), 2);
  XChangeProperty(d, client.root(), client.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&stacking[1]), 1);
  XSync(d, False);
  ASSERT_TRUE(eventually([&] {
    return client.geometry(front.id()) == Geometry{100, 20, 200, 100};
  }));
  auto [out, status] = locate(server);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, std::to_string(client.monitors().at("right")) + "\n");
}

// A window manager that publishes _NET_CLIENT_LIST but not
// _NET_CLIENT_LIST_STACKING: the test publishes the lists itself and the X
// server's own stacking order (XRaiseWindow) decides which window is in
// front, with the clients inside frames as a reparenting manager keeps them.
TEST(DisplayLocatorWithClientListOnly, TheServersStackingOrderDecides) {
  XServer server(twoMonitors());
  Client client(server.display());
  Display* d = client.display();
  auto monitors = client.monitors();
  TestWindow left(client, {200, 400, 400, 300}, "_NET_WM_WINDOW_TYPE_NORMAL", true, false);
  TestWindow right(client, {2000, 100, 400, 300}, "_NET_WM_WINDOW_TYPE_NORMAL", true, false);
  ASSERT_TRUE(left.placed() && right.placed());
  // Frames in the root; the client list names the clients, in an order that
  // is not the stacking order.
  auto frame = [&](const TestWindow& w, Geometry g) {
    Window f = XCreateSimpleWindow(d, client.root(), g.x, g.y, g.width, g.height, 0, 0, 0);
    XReparentWindow(d, w.id(), f, 0, 0);
    XMapWindow(d, f);
    return f;
  };
  Window leftFrame = frame(left, {200, 400, 400, 300});
  Window rightFrame = frame(right, {2000, 100, 400, 300});
  unsigned long clients[] = {right.id(), left.id()};
  XChangeProperty(d, client.root(), client.atom("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(clients), 2);
  // The active window is this process's; which of its windows is in front is
  // the server's stacking.
  XChangeProperty(d, client.root(), client.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&clients[0]), 1);
  XSync(d, False);
  ASSERT_TRUE(eventually([&] {
    return client.geometry(left.id()) == Geometry{200, 400, 400, 300} &&
           client.geometry(right.id()) == Geometry{2000, 100, 400, 300};
  }));
  struct Case {
    Window raised;
    const char* monitor;
  } cases[] = {{leftFrame, "left"}, {rightFrame, "right"}, {leftFrame, "left"}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::string("raised the ") + c.monitor + " frame");
    XRaiseWindow(d, c.raised);
    XSync(d, False);
    auto [out, status] = locate(server);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, std::to_string(monitors.at(c.monitor)) + "\n");
  }
  // The frames go with the test's connection, after the windows in them.
}

// Any client may write the root's lists: a list of 65,536 entries, whether
// one window named over and over or that many distinct windows, is answered
// within the run's time-out (it took minutes when each entry cost round
// trips of its own).
TEST(DisplayLocatorHugeLists, AHugeClientListIsAnsweredPromptly) {
  XServer server(twoMonitors());
  Client client(server.display());
  Display* d = client.display();
  const std::string right = std::to_string(client.monitors().at("right"));
  TestWindow back(client, {200, 400, 300, 300}, "_NET_WM_WINDOW_TYPE_NORMAL", true, false);
  TestWindow front(client, {2000, 100, 400, 300}, "_NET_WM_WINDOW_TYPE_NORMAL", true, false);
  ASSERT_TRUE(back.placed() && front.placed());
  constexpr size_t kEntries = 65'536;
  // Distinct windows of another connection of this process, left unmapped:
  // the server itself would take minutes to map that many siblings.
  Client other(server.display());
  std::vector<unsigned long> many;
  for (size_t i = 0; i + 1 < kEntries; ++i)
    many.push_back(XCreateSimpleWindow(other.display(), other.root(), 10, 200, 1, 1, 0, 0, 0));
  XSync(other.display(), False);
  many.push_back(front.id());
  std::vector<unsigned long> repeated(kEntries - 1, back.id());
  repeated.push_back(front.id());

  struct Case {
    const char* name;
    const char* property;
    const std::vector<unsigned long>* list;  // bottom to top
  };
  const Case cases[] = {
      {"one window over and over", "_NET_CLIENT_LIST_STACKING", &repeated},
      {"distinct windows", "_NET_CLIENT_LIST_STACKING", &many},
      {"one window over and over, client list only", "_NET_CLIENT_LIST", &repeated},
  };
  unsigned long active = front.id();
  XChangeProperty(d, client.root(), client.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&active), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XDeleteProperty(d, client.root(), client.atom("_NET_CLIENT_LIST_STACKING"));
    XDeleteProperty(d, client.root(), client.atom("_NET_CLIENT_LIST"));
    XChangeProperty(d, client.root(), client.atom(c.property), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(c.list->data()), int(c.list->size()));
    XSync(d, False);
    ASSERT_EQ(client.windowProperty(client.root(), c.property, XA_WINDOW).size(), 1024u)
        << "the list is in place (read back in part)";
    auto [out, status] = locate(server);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, right + "\n");
  }
}

TEST(DisplayLocatorWithoutWindowManager, FindsNothing) {
  XServer server(twoMonitors());
  Client client(server.display());
  TestWindow window(client, {200, 300, 400, 300}, "_NET_WM_WINDOW_TYPE_NORMAL", true, false);
  auto [out, status] = locate(server);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "");
}

TEST(DisplayLocatorWithoutServer, FindsNothing) {
  auto result = run({TOOL_FRAME_SQUEEZE, "--display"}, {{"DISPLAY", ":4242"}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

}  // namespace
