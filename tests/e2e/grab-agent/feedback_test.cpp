// grab-agent --feedback on a real X server with a compositor (xcompmgr),
// real desktop settings (xsettingsd, GSettings' keyfile back end) and a real
// sound server (PulseAudio with a null sink).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/session_settings_env.h"
#include "tests/support/x_input.h"
#include "tests/support/x_server.h"

// Xlib after GoogleTest: its macros clash with GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace {

using namespace testsupport;
using Clock = std::chrono::steady_clock;

const std::string kTool = TOOL_GRAB_AGENT;
// 0.12 of the full opacity value.
constexpr unsigned long kStartOpacity = 515396075;

// What the panel looked like on the server while its process was stopped
// right after mapping it.
struct Seen {
  int x = 0, y = 0, width = 0, height = 0, depth = 0;
  bool overrideRedirect = false, viewable = false, topmost = false;
  int inputRectangles = -1;
  std::optional<unsigned long> opacity;
  std::optional<unsigned long> pid;
};

std::optional<unsigned long> cardinal(Display* d, Window w, const char* name) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::optional<unsigned long> value;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      type == XA_CARDINAL && format == 32 && count == 1)
    value = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return value;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Watches the root window for the windows a tool creates and maps.
class Watch {
 public:
  explicit Watch(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (!d_) throw std::runtime_error("no display");
    XSetErrorHandler(ignoreErrors);
    XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
    XSync(d_, False);
  }
  ~Watch() { XCloseDisplay(d_); }
  Display* display() const { return d_; }

  // The next event of one of the types, for the window (or any window when
  // w is 0); nothing on time-out.
  std::optional<XEvent> next(std::initializer_list<int> types, Window w, Millis timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == PropertyNotify) properties.push_back({Clock::now(), e.xproperty});
        for (int t : types) {
          if (e.type != t) continue;
          if (w == 0 || e.xany.window == w || (t == CreateNotify && e.xcreatewindow.window == w) ||
              (t == MapNotify && e.xmap.window == w) ||
              (t == UnmapNotify && e.xunmap.window == w) ||
              (t == DestroyNotify && e.xdestroywindow.window == w))
            return e;
        }
      }
      if (Clock::now() >= deadline) return std::nullopt;
      struct timespec pause {
        0, 1'000'000
      };
      nanosleep(&pause, nullptr);
    }
  }

  // The next override-redirect window created while the process runs (and
  // by the time its end is seen).
  std::optional<Window> created(Process& process, Millis timeout = 5000ms) {
    auto deadline = Clock::now() + timeout;
    bool ended = false;
    while (Clock::now() < deadline) {
      ended = !process.running();
      // Everything the server did before this point reaches us with the sync.
      if (ended) XSync(d_, False);
      while (auto e = next({CreateNotify}, 0, ended ? 0ms : 10ms)) {
        if (!e->xcreatewindow.override_redirect) continue;
        // The fade's opacity changes show as property events from here on.
        XSelectInput(d_, e->xcreatewindow.window, PropertyChangeMask);
        XSync(d_, False);
        return e->xcreatewindow.window;
      }
      if (ended) break;
    }
    return std::nullopt;
  }

  Seen look(Window w) {
    Seen s;
    XWindowAttributes a;
    if (XGetWindowAttributes(d_, w, &a)) {
      s.x = a.x, s.y = a.y, s.width = a.width, s.height = a.height, s.depth = a.depth;
      s.overrideRedirect = a.override_redirect;
      s.viewable = a.map_state == IsViewable;
    }
    int count = 0, ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(d_, w, ShapeInput, &count, &ordering);
    s.inputRectangles = count;
    if (rectangles) XFree(rectangles);
    s.opacity = cardinal(d_, w, "_NET_WM_WINDOW_OPACITY");
    s.pid = cardinal(d_, w, "_NET_WM_PID");
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n) && n > 0)
      s.topmost = children[n - 1] == w;
    if (children) XFree(children);
    return s;
  }

  struct Property {
    Clock::time_point when;
    XPropertyEvent event;
  };
  std::vector<Property> properties;

 private:
  Display* d_;
};

// A private PulseAudio with a null sink, and what it reports.
class SoundServer {
 public:
  SoundServer() {
    chmod(dir_.path().c_str(), 0700);
    std::filesystem::create_directories(dir_.path() + "/home");
    std::ofstream(dir_.file("client.conf")) << "autospawn = no\n";
    server_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/pulseaudio", "-n", "--daemonize=no",
                                 "--exit-idle-time=-1", "-L", "module-null-sink", "-L",
                                 "module-native-protocol-unix"},
        env(true));
    if (!eventually(
            [&] {
              return run({"/usr/bin/pactl", "info"}, env(false)).status == 0;
            },
            15000ms))
      throw std::runtime_error("pulseaudio did not start");
  }

  // The environment of its clients; the server itself gets a private home.
  std::map<std::string, std::string> env(bool server = false) const {
    std::map<std::string, std::string> e = {{"XDG_RUNTIME_DIR", dir_.path()},
                                            {"PULSE_CLIENTCONFIG", dir_.file("client.conf")}};
    if (server) e["HOME"] = dir_.path() + "/home";
    return e;
  }

  // Subscribes to the server's events and returns once the subscription is
  // live (a mute toggle of the sink has been seen).
  std::unique_ptr<Process> subscribe() {
    auto p =
        std::make_unique<Process>(std::vector<std::string>{"/usr/bin/pactl", "subscribe"}, env());
    for (int attempt = 0; attempt < 50; ++attempt) {
      run({"/usr/bin/pactl", "set-sink-mute", "@DEFAULT_SINK@", "toggle"}, env());
      auto line = p->readLine(200ms);
      if (line && line->find("on sink #") != std::string::npos) {
        run({"/usr/bin/pactl", "set-sink-mute", "@DEFAULT_SINK@", "toggle"}, env());
        return p;
      }
    }
    throw std::runtime_error("pactl subscribe saw nothing");
  }

  // The number of streams that appeared on the subscription within the
  // period, counting no further than enough.
  static int newStreams(Process& subscription, Millis period, int enough) {
    int streams = 0;
    auto deadline = Clock::now() + period;
    while (Clock::now() < deadline && streams < enough) {
      auto line = subscription.readLine(50ms);
      if (line && line->find("'new' on sink-input") != std::string::npos) ++streams;
    }
    return streams;
  }

 private:
  TempDir dir_;
  std::unique_ptr<Process> server_;
};

class Feedback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto options = twoMonitors();
    options.compositor = true;
    desk = new XServer(options);
    // A window of another client, so that "in front" means something.
    input = new XInput(desk->display());
    Display* d = input->display();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
    Window other =
        XCreateWindow(d, DefaultRootWindow(d), 0, 0, 3360, 1080, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(d, other);
    XSync(d, False);
  }
  static void TearDownTestSuite() {
    delete input;
    delete desk;
    input = nullptr;
    desk = nullptr;
  }
  void SetUp() override { settings = std::make_unique<SessionSettingsEnv>(*desk); }

  std::map<std::string, std::string> env(const SoundServer* sound = nullptr) {
    auto e = settings->env();
    // Without a sound server of its own, a run reaches none.
    e["XDG_RUNTIME_DIR"] = noSound.path();
    e["PULSE_CLIENTCONFIG"] = noSound.file("client.conf");
    std::ofstream(noSound.file("client.conf")) << "autospawn = no\n";
    if (sound)
      for (auto& [k, v] : sound->env()) e[k] = v;
    return e;
  }

  void pointerAt(int x, int y) { input->moveTo(x, y), input->sync(); }

  // Runs the feedback and stops the process as soon as its panel is mapped;
  // what the panel looked like then, or nothing when no panel appeared. A
  // run in which the fade had already moved on before the stop is repeated
  // (this test, not the tool, was too slow).
  std::optional<Seen> snapshot(const std::string& json, std::map<std::string, std::string> e) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      Watch watch(desk->display());
      Process agent({kTool, "--feedback", json}, e);
      std::optional<Seen> seen;
      bool late = false;
      if (auto w = watch.created(agent)) {
        if (watch.next({MapNotify}, *w, 5000ms)) {
          agent.signal(SIGSTOP);
          size_t before = watch.properties.size();
          seen = watch.look(*w);
          XSync(watch.display(), False);
          watch.next({}, 0, 0ms);  // takes in the events that came with the look
          // Gone or unmapped by the time of the look: the whole flash ran
          // before this test got to see it. An opacity below the start is a
          // fade caught under way, when this test reached the window after
          // its first steps (and so missed their events): such a run proves
          // nothing either way, and a panel that never starts at the right
          // opacity fails every run.
          late = !seen->viewable || (seen->opacity && *seen->opacity < kStartOpacity);
          Atom opacity = XInternAtom(watch.display(), "_NET_WM_WINDOW_OPACITY", False);
          for (size_t i = before; i < watch.properties.size(); ++i)
            if (watch.properties[i].event.window == *w && watch.properties[i].event.atom == opacity)
              late = true;
          if (!late) {
            EXPECT_EQ(seen->pid, static_cast<unsigned long>(agent.pid())) << json;
          }
        } else {
          ADD_FAILURE() << "panel never mapped: " << json;
        }
        agent.signal(SIGCONT);
      }
      EXPECT_EQ(agent.wait(5000ms), 0) << json;
      EXPECT_EQ(agent.readAll(1000ms), "") << json;
      EXPECT_EQ(agent.errors(), "") << json;
      if (!late) return seen;
    }
    ADD_FAILURE() << "never caught the panel before its fade moved on: " << json;
    return std::nullopt;
  }

  static XServer* desk;
  static XInput* input;
  std::unique_ptr<SessionSettingsEnv> settings;
  TempDir noSound;
};
XServer* Feedback::desk = nullptr;
XInput* Feedback::input = nullptr;

// Root coordinates: the 1440 x 900 primary monitor sits at (0, 180), the
// 1920 x 1080 one at (1440, 0); the request's space starts at the primary's
// top-left corner.
TEST_F(Feedback, PanelCoversTheRequestedArea) {
  struct Case {
    std::string json;
    int pointerX, pointerY;
    int x, y, width, height;
  };
  const Case cases[] = {
      {R"({"x":100,"y":50,"width":400,"height":300})", 700, 500, 100, 230, 400, 300},
      {R"({})", 700, 500, 0, 180, 1440, 900},
      {R"({})", 2000, 500, 1440, 0, 1920, 1080},
      {R"({"x":"100"})", 700, 500, 0, 180, 1440, 900},
      {R"({"x":1500,"y":-100,"width":200,"height":100})", 700, 500, 1500, 80, 200, 100},
      {R"({"x":100.4,"y":49.6,"width":true,"height":2})", 700, 500, 100, 230, 1, 2},
      // A size from the second monitor, cut at the bottom of the root.
      {R"({"x":100,"y":50})", 2000, 500, 100, 230, 1920, 850},
      {R"(not json)", 2000, 500, 1440, 0, 1920, 1080},
      {R"([1,2])", 700, 500, 0, 180, 1440, 900},
  };
  for (const auto& c : cases) {
    pointerAt(c.pointerX, c.pointerY);
    auto seen = snapshot(c.json, env());
    ASSERT_TRUE(seen) << c.json;
    EXPECT_EQ(seen->x, c.x) << c.json;
    EXPECT_EQ(seen->y, c.y) << c.json;
    EXPECT_EQ(seen->width, c.width) << c.json;
    EXPECT_EQ(seen->height, c.height) << c.json;
    EXPECT_EQ(seen->depth, 24) << c.json;
    EXPECT_TRUE(seen->overrideRedirect) << c.json;
    EXPECT_TRUE(seen->viewable) << c.json;
    EXPECT_TRUE(seen->topmost) << c.json;
    EXPECT_EQ(seen->inputRectangles, 0) << c.json;
    EXPECT_EQ(seen->opacity, kStartOpacity) << c.json;
  }
}

TEST_F(Feedback, AreasWithoutPixelsShowNothing) {
  pointerAt(700, 500);
  for (const char* json : {R"({"width":0})", R"({"x":-200,"y":-100,"width":-50,"height":-60})",
                           R"({"x":100000,"y":0,"width":10,"height":10})",
                           R"({"x":1e308,"y":1e308,"width":1e308,"height":1e308})"}) {
    EXPECT_FALSE(snapshot(json, env())) << json;
  }
}

TEST_F(Feedback, PanelFadesOutAndLeavesBeforeTheEnd) {
  pointerAt(700, 500);
  // A run that this test was too slow to follow (the panel gone before its
  // opacity could be watched) is repeated.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Watch watch(desk->display());
    auto start = Clock::now();
    Process agent({kTool, "--feedback", R"({"x":100,"y":50,"width":400,"height":300})"}, env());
    auto w = watch.created(agent);
    ASSERT_TRUE(w);
    ASSERT_TRUE(watch.next({MapNotify}, *w, 5000ms));
    auto mapped = Clock::now();
    ASSERT_TRUE(watch.next({UnmapNotify}, *w, 5000ms));
    auto gone = Clock::now();
    ASSERT_EQ(agent.wait(5000ms), 0);
    auto ended = Clock::now();
    EXPECT_EQ(agent.readAll(1000ms), "");

    // The fade lasts 0.18 s and the process 0.22 s; generous upper bounds
    // (timings belong to the benchmark).
    EXPECT_GE(gone - start, 180ms);
    EXPECT_LT(gone - mapped, 2000ms);
    EXPECT_GE(ended - start, 220ms);
    EXPECT_LT(ended - start, 3000ms);

    // A stepped fade, not a jump: several opacity changes while mapped.
    Atom opacity = XInternAtom(watch.display(), "_NET_WM_WINDOW_OPACITY", False);
    int changes = 0;
    for (auto& p : watch.properties)
      if (p.event.window == *w && p.event.atom == opacity) ++changes;
    if (changes >= 2 || attempt == 2) {
      EXPECT_GE(changes, 2);
      break;
    }
  }
}

TEST_F(Feedback, NoPanelWithReducedMotion) {
  pointerAt(700, 500);
  settings->setXSettings({"Gtk/EnableAnimations 0"});
  EXPECT_FALSE(snapshot("{}", env()));
  settings->stopXSettings();
  settings->setGSettings("org/gnome/desktop/interface", "enable-animations", "false");
  EXPECT_FALSE(snapshot("{}", env()));
  // The session's manager wins over GSettings.
  settings->setXSettings({"Gtk/EnableAnimations 1"});
  EXPECT_TRUE(snapshot("{}", env()));
}

TEST(FeedbackWithoutCompositor, NoPanelAndTheSameEnd) {
  XServer bare(twoMonitors());
  Watch watch(bare.display());
  auto start = Clock::now();
  Process agent({kTool, "--feedback", "{}"}, bare.env());
  EXPECT_FALSE(watch.created(agent));
  EXPECT_EQ(agent.wait(5000ms), 0);
  EXPECT_GE(Clock::now() - start, 220ms);
  EXPECT_EQ(agent.readAll(1000ms), "");
  EXPECT_EQ(agent.errors(), "");
}

TEST(FeedbackWithAFailingServer, AServerLostDuringTheFlashStillEndsWithZero) {
  auto options = twoMonitors();
  options.compositor = true;
  auto server = std::make_unique<XServer>(options);
  auto watch = std::make_unique<Watch>(server->display());
  Process agent({kTool, "--feedback", R"({"x":10,"y":10,"width":300,"height":200})"},
                server->env());
  auto panel = watch->created(agent);
  ASSERT_TRUE(panel);
  // Gone while the panel fades: this test's own connection first.
  watch.reset();
  server.reset();
  EXPECT_EQ(agent.wait(5000ms), 0);
  EXPECT_EQ(agent.readAll(1000ms), "");
  EXPECT_EQ(agent.errors(), "");
}

TEST(FeedbackWithAFailingServer, AServerThatNeverAnswersCannotHoldTheEnd) {
  // Something listens at a free display's socket and never answers: the
  // kernel takes the connection, the reply to the setup never comes.
  ::mkdir("/tmp/.X11-unix", 01777);
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  std::string path;
  int number = 0;
  for (number = 700; number < 800; ++number) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path = "/tmp/.X11-unix/X" + std::to_string(number);
    path.copy(address.sun_path, path.size());
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
  }
  ASSERT_LT(number, 800) << "no free display socket";
  ASSERT_EQ(listen(listener, 16), 0);
  // Built in two steps: GCC 12 warns falsely (-Wrestrict) on ":" + string.
  std::string display = ":";
  display += std::to_string(number);
  for (const char* json : {"{}", R"({"x":10,"y":10,"width":300,"height":200})"}) {
    auto start = Clock::now();
    auto result = run({kTool, "--feedback", json}, {{"DISPLAY", display}}, "", 10000ms);
    auto took = Clock::now() - start;
    EXPECT_EQ(result.status, 0) << json;
    EXPECT_EQ(result.out, "") << json;
    EXPECT_EQ(result.err, "") << json;
    EXPECT_GE(took, 220ms) << json;
    EXPECT_LT(took, 3000ms) << json;
  }
  close(listener);
  ::unlink(path.c_str());
}

TEST(FeedbackWithoutDisplay, EndsAllTheSame) {
  auto result = run({kTool, "--feedback", "{}"}, {{"DISPLAY", ":9999"}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

TEST_F(Feedback, SoundPlaysOnlyWithInterfaceSoundsOn) {
  SoundServer sound;
  const std::string kSound = "org/gnome/desktop/sound";
  struct Case {
    const char* what;
    std::vector<std::string> xsettings;  // empty: no manager
    std::string gsettings;               // empty: not stored
    int streams;
  };
  const Case cases[] = {
      {"nothing set", {}, "", 1},
      {"the session says off", {"Net/EnableEventSounds 0"}, "", 0},
      {"GSettings says off", {}, "false", 0},
      {"the session's on wins", {"Net/EnableEventSounds 1"}, "false", 1},
      {"reduced motion keeps the sound", {"Gtk/EnableAnimations 0"}, "", 1},
  };
  for (const auto& c : cases) {
    if (c.xsettings.empty())
      settings->stopXSettings();
    else
      settings->setXSettings(c.xsettings);
    settings->unsetGSettings();
    if (!c.gsettings.empty()) settings->setGSettings(kSound, "event-sounds", c.gsettings);
    // The sound has until the process ends at 0.22 s to reach the server; on
    // a machine busy enough to miss that, a stream that should play gets
    // another run or two (how soon it plays is the benchmark's business).
    int streams = 0;
    for (int attempt = 0; attempt < (c.streams ? 3 : 1) && streams == 0; ++attempt) {
      auto subscription = sound.subscribe();
      auto result = run({kTool, "--feedback", "{}"}, env(&sound), "", 5000ms);
      EXPECT_EQ(result.status, 0) << c.what;
      EXPECT_EQ(result.err, "") << c.what;
      streams = SoundServer::newStreams(*subscription, c.streams ? 2000ms : 500ms, 1);
    }
    if (c.streams)
      EXPECT_GE(streams, 1) << c.what;
    else
      EXPECT_EQ(streams, 0) << c.what;
  }
}

TEST_F(Feedback, ASoundServerThatNeverAnswersDoesNotHoldTheEnd) {
  // Something listens where the sound server should be, and never accepts.
  TempDir runtime;
  chmod(runtime.path().c_str(), 0700);
  std::filesystem::create_directories(runtime.path() + "/pulse");
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = runtime.path() + "/pulse/native";
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 16), 0);

  pointerAt(700, 500);
  auto e = env();
  e["XDG_RUNTIME_DIR"] = runtime.path();
  auto start = Clock::now();
  auto seen = snapshot(R"({"x":100,"y":50,"width":400,"height":300})", e);
  auto took = Clock::now() - start;
  close(listener);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->width, 400);
  EXPECT_GE(took, 220ms);
  EXPECT_LT(took, 3000ms);
}

TEST_F(Feedback, NoSoundServerChangesNothingElse) {
  pointerAt(700, 500);
  auto start = Clock::now();
  auto seen = snapshot(R"({"x":100,"y":50,"width":400,"height":300})", env());
  EXPECT_GE(Clock::now() - start, 220ms);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->opacity, kStartOpacity);
}

}  // namespace

namespace {

// The libraries mapped into a running process.
std::string mappedFiles(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Feedback, OtherModesLoadNeitherGioNorTheSoundLibrary) {
  TempDir folder;
  Process watcher({kTool, "--watch", folder.path(), "Control+Shift+F12"}, env());
  auto line = watcher.readLine(5000ms);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, R"({"event":"ready"})");
  std::string maps = mappedFiles(watcher.pid());
  EXPECT_NE(maps.find("grab-agent"), std::string::npos);
  for (const char* library : {"libgio", "libglib", "libgobject", "libcanberra", "libpulse"})
    EXPECT_EQ(maps.find(library), std::string::npos) << library;
  watcher.closeStdin();
  EXPECT_EQ(watcher.wait(5000ms), 0);
}

}  // namespace
