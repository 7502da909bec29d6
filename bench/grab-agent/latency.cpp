// Latency of grab-agent's watch on a live X server (DISPLAY):
//   - from the XTEST key press that completes the shortcut to the
//     "requested" line;
//   - from scrot's exit to the outcome line, for a cancelled selection
//     (Escape) and for a captured one (a 200 x 150 drag over varied content).
// Usage: ga_latency TOOL RUNS
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "ga_latency: %s\n", why.c_str());
  std::exit(1);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Agent {
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string buffer;

  // The next line, with the moment it was read.
  std::string line(Clock::time_point* when = nullptr, int timeoutMs = 5000) {
    for (;;) {
      auto nl = buffer.find('\n');
      if (nl != std::string::npos) {
        std::string l = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return l;
      }
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) fail("no line from grab-agent");
      char chunk[4096];
      ssize_t n = read(out, chunk, sizeof chunk);
      if (n <= 0) fail("grab-agent ended");
      if (when) *when = Clock::now();
      buffer.append(chunk, size_t(n));
    }
  }
};

Agent start(const std::string& tool, const std::string& folder) {
  int inPipe[2], outPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC)) fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  std::vector<std::string> argv = {tool, "--watch", folder, "Control+Shift+A"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  Agent agent;
  if (posix_spawn(&agent.pid, tool.c_str(), &actions, nullptr, args.data(), environ)) fail("spawn");
  posix_spawn_file_actions_destroy(&actions);
  close(inPipe[0]);
  close(outPipe[1]);
  agent.in = inPipe[1];
  agent.out = outPipe[0];
  return agent;
}

pid_t scrotChild(pid_t parent) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    DIR* proc = opendir("/proc");
    while (dirent* e = readdir(proc)) {
      pid_t pid = atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
      std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      auto open = stat.find('('), close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 1));
      char state;
      pid_t ppid;
      rest >> state >> ppid;
      if (stat.substr(open + 1, close - open - 1) == "scrot" && ppid == parent) {
        closedir(proc);
        return pid;
      }
    }
    closedir(proc);
    std::this_thread::sleep_for(2ms);
  }
  fail("no scrot child");
}

// Passive grab tracking through crossing events on our own window.
struct Scene {
  Display* d;
  Window window;
  bool grabbed = false;

  explicit Scene(Display* display) : d(display) {
    Window root = DefaultRootWindow(d);
    int w = DisplayWidth(d, 0), h = DisplayHeight(d, 0);
    Pixmap tile = XCreatePixmap(d, root, 48, 48, DefaultDepth(d, 0));
    GC gc = XCreateGC(d, tile, 0, nullptr);
    for (int i = 0; i < 36; ++i) {
      XSetForeground(d, gc, (unsigned long)(i * 0x070B13 + 0x203040) & 0xFFFFFF);
      XFillRectangle(d, tile, gc, (i % 6) * 8, (i / 6) * 8, 8, 8);
    }
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixmap = tile;
    window = XCreateWindow(d, root, 0, 0, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixmap, &a);
    XSelectInput(d, window, EnterWindowMask | LeaveWindowMask);
    XMapRaised(d, window);
    XSync(d, False);
  }
  bool waitGrab(bool held) {
    auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
      XSync(d, False);
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == LeaveNotify && e.xcrossing.mode == NotifyGrab) grabbed = true;
        if (e.type == EnterNotify && e.xcrossing.mode == NotifyUngrab) grabbed = false;
      }
      if (grabbed == held) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
};

void key(Display* d, KeySym sym, bool down) {
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), down, CurrentTime);
  XSync(d, False);
}

void motion(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XSync(d, False);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void report(const char* name, const std::vector<double>& v) {
  std::printf("%-30s median %7.2f ms   min %7.2f   max %7.2f   (n=%zu)\n", name, median(v),
              *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()),
              v.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: ga_latency TOOL RUNS");
  std::string tool = argv[1];
  int runs = std::atoi(argv[2]);
  Display* d = XOpenDisplay(nullptr);
  if (!d) fail("no display");
  Scene scene(d);
  char folder[] = "/tmp/ga-latency-XXXXXX";
  if (!mkdtemp(folder)) fail("mkdtemp");
  signal(SIGPIPE, SIG_IGN);

  Agent agent = start(tool, folder);
  if (agent.line() != R"({"event":"ready"})") fail("no ready");

  std::vector<double> pressToRequested, exitToCancelled, exitToCaptured;
  for (int run = 0; run < 2 * runs; ++run) {
    bool drag = run % 2 == 1;
    motion(d, 300, 300);
    key(d, XK_Control_L, true);
    key(d, XK_Shift_L, true);
    auto pressed = Clock::now();
    key(d, XK_a, true);
    Clock::time_point requestedAt;
    std::string line = agent.line(&requestedAt);
    if (line != R"({"event":"requested"})") fail("expected requested, got " + line);
    pressToRequested.push_back(ms(requestedAt - pressed));
    key(d, XK_a, false);
    key(d, XK_Shift_L, false);
    key(d, XK_Control_L, false);
    if (agent.line() != R"({"event":"picker-opened"})") fail("expected picker-opened");

    pid_t scrot = scrotChild(agent.pid);
    int pidfd = int(syscall(SYS_pidfd_open, scrot, 0));
    if (pidfd < 0) fail("pidfd_open");
    if (!scene.waitGrab(true)) fail("scrot never grabbed the pointer");

    if (drag) {
      XTestFakeButtonEvent(d, 1, True, CurrentTime);
      for (int step = 1; step <= 8; ++step) {
        motion(d, 300 + 200 * step / 8, 300 + 150 * step / 8);
        std::this_thread::sleep_for(5ms);
      }
      XTestFakeButtonEvent(d, 1, False, CurrentTime);
      XSync(d, False);
    }
    // Wait for scrot's exit and the outcome line, timing each as it comes.
    Clock::time_point exitedAt{}, outcomeAt{};
    std::string outcome;
    auto nextEscape = Clock::now();
    while (outcome.empty()) {
      if (!drag && exitedAt == Clock::time_point{} && Clock::now() >= nextEscape) {
        // scrot takes the keyboard a moment after the pointer.
        key(d, XK_Escape, true);
        key(d, XK_Escape, false);
        nextEscape = Clock::now() + 200ms;
      }
      pollfd fds[2] = {{pidfd, POLLIN, 0}, {agent.out, POLLIN, 0}};
      if (poll(fds, 2, 50) < 0) fail("poll");
      auto now = Clock::now();
      if ((fds[0].revents & POLLIN) && exitedAt == Clock::time_point{}) exitedAt = now;
      if (fds[1].revents & (POLLIN | POLLHUP)) {
        outcome = agent.line(&outcomeAt);
        if (exitedAt == Clock::time_point{}) exitedAt = outcomeAt;  // both in one poll
      }
    }
    close(pidfd);
    bool captured = outcome.find(R"("event":"captured")") != std::string::npos;
    if (drag != captured) fail("unexpected outcome " + outcome);
    (drag ? exitToCaptured : exitToCancelled).push_back(ms(outcomeAt - exitedAt));
    scene.waitGrab(false);
  }
  close(agent.in);
  int status;
  waitpid(agent.pid, &status, 0);
  std::system((std::string("rm -rf ") + folder).c_str());

  report("key press -> requested", pressToRequested);
  report("scrot exit -> cancelled", exitToCancelled);
  report("scrot exit -> captured", exitToCaptured);
  return 0;
}
