// Frontmost reports under a real window manager, with desktop entries in a
// private data directory and windows made by the test.

// GoogleTest first: Xlib defines None as a macro.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/focus-tally/tally_fixture.h"
#include "tests/support/x_server.h"

namespace {

using namespace testsupport;
using namespace tallytest;

struct AppWindowSpec {
  std::optional<std::pair<std::string, std::string>> wmClass;  // instance, class
  std::string applicationId;                                   // _GTK_APPLICATION_ID
  std::optional<long> pid;                                     // _NET_WM_PID
  std::optional<std::string> machine = std::nullopt;           // WM_CLIENT_MACHINE
};

std::string hostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// A process that sleeps under the given name (the kernel keeps 15 bytes of
// it, cut wherever that falls).
class NamedProcess {
 public:
  explicit NamedProcess(const std::string& name) {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_NAME, name.c_str());
      for (;;) pause();
    }
  }
  ~NamedProcess() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  long pid() const { return pid_; }

 private:
  pid_t pid_;
};

class Desktop {
 public:
  explicit Desktop(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
    if (!display_) throw std::runtime_error("no display");
  }
  ~Desktop() {
    for (Window w : windows_) XDestroyWindow(display_, w);
    XCloseDisplay(display_);
  }
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }
  Window root() { return DefaultRootWindow(display_); }

  std::vector<unsigned long> rootWindows(const char* name) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display_, root(), atom(name), 0, 1024, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32)
      values.assign(reinterpret_cast<unsigned long*>(data),
                    reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return values;
  }

  // A top-level window the window manager has taken over; None if it never did.
  Window open(const AppWindowSpec& spec) {
    Window w = XCreateSimpleWindow(display_, root(), 100, 100, 300, 200, 0, 0, 0xffffff);
    windows_.push_back(w);
    if (spec.wmClass) {
      XClassHint hint{const_cast<char*>(spec.wmClass->first.c_str()),
                      const_cast<char*>(spec.wmClass->second.c_str())};
      XSetClassHint(display_, w, &hint);
    }
    if (!spec.applicationId.empty())
      XChangeProperty(display_, w, atom("_GTK_APPLICATION_ID"), atom("UTF8_STRING"), 8,
                      PropModeReplace,
                      reinterpret_cast<const unsigned char*>(spec.applicationId.data()),
                      int(spec.applicationId.size()));
    if (spec.pid)
      XChangeProperty(display_, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&*spec.pid), 1);
    if (spec.machine)
      XChangeProperty(display_, w, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(spec.machine->data()),
                      int(spec.machine->size()));
    XMapWindow(display_, w);
    XSync(display_, False);
    auto managed = [&] {
      for (auto c : rootWindows("_NET_CLIENT_LIST"))
        if (c == w) return true;
      return false;
    };
    if (!eventually(managed, 2000ms)) {
      // Mapped while the window manager was still starting: ask once more.
      XUnmapWindow(display_, w);
      XMapWindow(display_, w);
      XSync(display_, False);
      if (!eventually(managed, 10000ms)) return None;
    }
    return w;
  }

  // WM_CLASS of any length, as a client may set it.
  void setWmClass(Window w, const std::string& instance, const std::string& className) {
    std::string value = instance + '\0' + className + '\0';
    XChangeProperty(display_, w, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value.data()), int(value.size()));
    XSync(display_, False);
  }

  // Sets _NET_ACTIVE_WINDOW as a window manager would.
  void setActive(Window w) {
    unsigned long value = w;
    XChangeProperty(display_, root(), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
    XSync(display_, False);
  }

  // A window that existed and is gone, of a client that is still here.
  Window deadWindow() {
    Window w = XCreateSimpleWindow(display_, root(), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display_, w);
    XSync(display_, False);
    return w;
  }

  void iconify(Window w) {
    XIconifyWindow(display_, w, DefaultScreen(display_));
    XSync(display_, False);
  }

  // Asks the window manager to activate the window, as a pager would.
  bool activate(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(display_, False);
    return eventually([&] {
      auto active = rootWindows("_NET_ACTIVE_WINDOW");
      return !active.empty() && active[0] == w;
    });
  }

 private:
  Display* display_;
  std::vector<Window> windows_;
};

// A window of a client of its own, as an application that starts and quits:
// the server hands a new client the slot of one that left, and with it the
// same window ids.
class OwnClient {
 public:
  OwnClient(const std::string& display, const char* className)
      : display_(XOpenDisplay(display.c_str())) {
    if (!display_) throw std::runtime_error("no display");
    window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 120, 120, 300, 200, 0, 0,
                                 0xffffff);
    std::string instance = className;
    XClassHint hint{instance.data(), const_cast<char*>(className)};
    XSetClassHint(display_, window, &hint);
    XMapWindow(display_, window);
    XSync(display_, False);
  }
  ~OwnClient() { XCloseDisplay(display_); }
  // Mapped while the window manager was still starting: ask once more.
  void remap() {
    XUnmapWindow(display_, window);
    XMapWindow(display_, window);
    XSync(display_, False);
  }
  Window window;

 private:
  Display* display_;
};

bool listed(Desktop& desktop, Window w) {
  for (auto c : desktop.rootWindows("_NET_CLIENT_LIST"))
    if (c == w) return true;
  return false;
}

bool managed(Desktop& desktop, OwnClient& client) {
  if (eventually([&] { return listed(desktop, client.window); }, 2000ms)) return true;
  client.remap();
  return eventually([&] { return listed(desktop, client.window); }, 10000ms);
}

void write(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

Json report(const std::string& app, const std::string& bundle) {
  return Json{{"app", app}, {"bundle", bundle}};
}

// A 1024x768 screen under a real window manager.
XServerOptions managedScreen() {
  XServerOptions options;
  options.width = 1024, options.height = 768;
  options.windowManager = true;
  return options;
}

// focus-tally on the server, with no desktop entries to be found.
std::unique_ptr<Process> startWithoutEntries(const XServer& server, const TempDir& empty) {
  return startTally({{"DISPLAY", server.display()},
                     {"XDG_DATA_HOME", empty.path()},
                     {"XDG_DATA_DIRS", empty.path()}});
}

TEST(Frontmost, ReportsEachActivatedApplicationByItsDesktopEntry) {
  XServer server(managedScreen());

  TempDir dataHome, dataDirs;
  std::filesystem::create_directories(dataHome.file("applications"));
  write(dataHome.file("applications/alpha-editor.desktop"),
        "[Desktop Entry]\nType=Application\nExec=true\nName=Alpha Editor\n"
        "Name[de]=Alpha-Bearbeiter\nStartupWMClass=AlphaWin\n");
  write(dataHome.file("applications/org.example.Beta.desktop"),
        "[Desktop Entry]\nType=Application\nExec=true\nName=Beta\nName[de]=Betaprogramm\n");
  // Broken entries are passed over without a word.
  write(dataHome.file("applications/broken.desktop"), "[Desktop Entry\nName=\xff\n");
  write(dataHome.file("applications/noname.desktop"), "[Desktop Entry]\nType=Application\n");
  write(dataHome.file("applications/delta.desktop"),
        "[Desktop Entry]\nType=Application\nExec=true\nName=Delta\n");

  // The owner of a window that tells nothing but its process.
  Process owner({"/bin/sleep", "30"});

  Desktop desktop(server.display());
  Window gamma = desktop.open({std::pair{"gamma", "Gamma"}, "", std::nullopt});
  Window alpha = desktop.open({std::pair{"alpha", "AlphaWin"}, "", std::nullopt});
  Window alpha2 = desktop.open({std::pair{"alpha", "AlphaWin"}, "", std::nullopt});
  Window beta = desktop.open({std::pair{"beta", "Beta-win"}, "org.example.Beta", std::nullopt});
  Window delta = desktop.open({std::pair{"delta-app", "Delta"}, "", std::nullopt});
  Window bare = desktop.open({std::nullopt, "", long(owner.pid()), hostName()});
  for (Window w : {gamma, alpha, alpha2, beta, delta, bare}) ASSERT_NE(w, Window(None));
  ASSERT_TRUE(desktop.activate(gamma));

  auto tool = startTally({{"DISPLAY", server.display()},
                          {"XDG_DATA_HOME", dataHome.path()},
                          {"XDG_DATA_DIRS", dataDirs.path()},
                          {"LC_ALL", "de_DE.UTF-8"},
                          {"LANGUAGE", "de"}});
  auto first = nextLine(*tool);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (Json{{"perm", "input-granted"}}));
  auto start = nextReport(*tool);
  ASSERT_TRUE(start);
  EXPECT_EQ(*start, report("Gamma", "")) << "no entry: the class";

  struct Step {
    const char* name;
    Window window;
    std::optional<Json> expected;  // nothing: no activation
  };
  const Step steps[] = {
      {"A", alpha, report("Alpha-Bearbeiter", "alpha-editor")},
      {"B", beta, report("Betaprogramm", "org.example.Beta")},
      {"A again", alpha, report("Alpha-Bearbeiter", "alpha-editor")},
      {"another window of A", alpha2, std::nullopt},
      {"back to the first window of A", alpha, std::nullopt},
      {"an entry found by its file name", delta, report("Delta", "delta")},
      {"only a process", bare, report("sleep", "")},
      {"no entry", gamma, report("Gamma", "")},
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(desktop.activate(step.window)) << step.name;
    if (!step.expected) continue;
    // A report that should not have come shows up here, ahead of this one.
    auto line = nextReport(*tool);
    ASSERT_TRUE(line) << step.name;
    EXPECT_EQ(*line, *step.expected) << step.name;
  }
  EXPECT_EQ(tool->errors(), "");
}

TEST(Frontmost, AWindowAfterNoWindowIsAnActivation) {
  XServer server(managedScreen());
  TempDir empty;
  Desktop desktop(server.display());
  Window only = desktop.open({std::pair{"solo", "Solo"}, "", std::nullopt});
  ASSERT_NE(only, Window(None));
  ASSERT_TRUE(desktop.activate(only));
  auto tool = startWithoutEntries(server, empty);
  ASSERT_EQ(nextReport(*tool), (Json{{"perm", "input-granted"}}));
  ASSERT_EQ(nextReport(*tool), report("Solo", ""));
  // With its only window minimized nothing is active.
  desktop.iconify(only);
  ASSERT_TRUE(eventually([&] {
    auto active = desktop.rootWindows("_NET_ACTIVE_WINDOW");
    return active.empty() || active[0] == None;
  }));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(nextCount(*tool));  // a spell without a window
  ASSERT_TRUE(desktop.activate(only));
  EXPECT_EQ(nextReport(*tool), report("Solo", ""));
  EXPECT_EQ(tool->errors(), "");
}

// A name belongs to a live window: a new application whose window gets the
// id of a closed one is reported as itself.
TEST(Frontmost, ANewApplicationOnAReusedWindowIdIsReported) {
  XServer server(managedScreen());
  TempDir empty;
  Desktop desktop(server.display());
  auto tool = startWithoutEntries(server, empty);
  ASSERT_EQ(nextReport(*tool), (Json{{"perm", "input-granted"}}));

  auto old = std::make_unique<OwnClient>(server.display(), "OldApp");
  const Window id = old->window;
  ASSERT_TRUE(managed(desktop, *old));
  ASSERT_TRUE(desktop.activate(id));
  ASSERT_EQ(nextReport(*tool), report("OldApp", ""));
  old.reset();
  ASSERT_TRUE(eventually([&] { return !listed(desktop, id); }));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(nextCount(*tool));  // a spell without a window

  OwnClient fresh(server.display(), "NewApp");
  if (fresh.window != id) GTEST_SKIP() << "the server gave the new client other ids";
  ASSERT_TRUE(managed(desktop, fresh));
  ASSERT_TRUE(desktop.activate(id));
  EXPECT_EQ(nextReport(*tool), report("NewApp", ""));
  EXPECT_EQ(tool->errors(), "");
}

// A window that no longer exists, left in _NET_ACTIVE_WINDOW, is no
// application: nothing is reported for it, at start or on the change.
TEST(Frontmost, ADeadActiveWindowIsNoApplication) {
  XServer server(managedScreen());
  TempDir empty;
  Desktop desktop(server.display());
  Window solo = desktop.open({std::pair{"solo", "Solo"}, "", std::nullopt});
  Window other = desktop.open({std::pair{"other", "Other"}, "", std::nullopt});
  ASSERT_NE(solo, Window(None));
  ASSERT_NE(other, Window(None));
  // Settled first, so that the window manager does not overwrite it.
  ASSERT_TRUE(desktop.activate(solo));
  // The window manager may still set the property once more after focusing.
  ASSERT_TRUE(eventually([&] {
    Window dead = desktop.deadWindow();
    desktop.setActive(dead);
    usleep(300'000);
    auto active = desktop.rootWindows("_NET_ACTIVE_WINDOW");
    return !active.empty() && active[0] == dead;
  }));
  auto tool = startWithoutEntries(server, empty);
  ASSERT_EQ(nextLine(*tool), (Json{{"perm", "input-granted"}}));
  // No report at start: the first line after "input-granted" is a count.
  auto first = nextLine(*tool);
  ASSERT_TRUE(first);
  EXPECT_TRUE(isCount(*first)) << *first;

  ASSERT_TRUE(desktop.activate(other));
  ASSERT_EQ(nextReport(*tool), report("Other", ""));
  desktop.setActive(desktop.deadWindow());
  for (int i = 0; i < 2; ++i) {
    auto line = nextLine(*tool);
    ASSERT_TRUE(line);
    EXPECT_TRUE(isCount(*line)) << *line;
  }
  ASSERT_TRUE(desktop.activate(solo));
  EXPECT_EQ(nextReport(*tool), report("Solo", ""));
  EXPECT_EQ(tool->errors(), "");
}

// Names go out as valid UTF-8 of a sane length, every activation is
// reported, and a process number counts only from a window of this host.
TEST(Frontmost, NamesAreValidTextOfASaneLengthAndOfThisHost) {
  XServer server(managedScreen());
  TempDir empty;
  Desktop desktop(server.display());
  NamedProcess cut("abcdefghijklmn\xC3\xA9");  // 16 bytes: cut inside the last one
  NamedProcess latin("caf\xE9");
  NamedProcess remote("remote-proc");
  const std::string longClass(100'000, 'x');
  const std::string fffd = "\xEF\xBF\xBD";

  struct Step {
    const char* name;
    AppWindowSpec spec;
    std::function<void(const std::string&)> check;  // the "app" reported
  };
  const Step steps[] = {
      {"a process name cut inside a character",
       {std::nullopt, "", cut.pid(), hostName()},
       [](const std::string& app) { EXPECT_EQ(app, "abcdefghijklmn"); }},
      {"a Latin-1 process name",
       {std::nullopt, "", latin.pid(), hostName()},
       [&](const std::string& app) { EXPECT_EQ(app, "caf" + fffd); }},
      {"a huge WM_CLASS (set below)",
       {std::pair{"huge", "Huge"}, "", std::nullopt},
       [](const std::string& app) { EXPECT_EQ(app, std::string(255, 'x')); }},
      {"a process number from another host",
       {std::nullopt, "", remote.pid(), std::string("elsewhere.invalid")},
       [](const std::string& app) {
         EXPECT_NE(app, "remote-proc");
         EXPECT_FALSE(app.empty()) << "the server's record of the client";
       }},
      {"the same without WM_CLIENT_MACHINE",
       {std::nullopt, "", remote.pid()},
       [](const std::string& app) { EXPECT_NE(app, "remote-proc"); }},
      {"a plain class after them",
       {std::pair{"plain", "Plain"}, "", std::nullopt},
       [](const std::string& app) { EXPECT_EQ(app, "Plain"); }},
  };
  std::vector<Window> windows;
  for (const auto& step : steps) {
    windows.push_back(desktop.open(step.spec));
    ASSERT_NE(windows.back(), Window(None)) << step.name;
  }
  desktop.setWmClass(windows[2], "huge", longClass);
  auto tool = startWithoutEntries(server, empty);
  ASSERT_EQ(nextReport(*tool), (Json{{"perm", "input-granted"}}));
  ASSERT_TRUE(nextReport(*tool));  // the window active at start
  // The last two share the server's record of the test as their owner: one
  // application, so the second is no activation.
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].name);
    ASSERT_TRUE(desktop.activate(windows[i]));
    if (i == 4) continue;
    auto line = nextReport(*tool);
    ASSERT_TRUE(line);
    ASSERT_TRUE((*line)["app"].is_string()) << *line;
    EXPECT_EQ((*line)["bundle"], "");
    steps[i].check((*line)["app"].get<std::string>());
  }
  EXPECT_EQ(tool->errors(), "");
}

}  // namespace
