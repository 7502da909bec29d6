// Latency of grab-agent --feedback on a live X server with a compositor
// (DISPLAY): from the start of the process to its panel being mapped, and to
// the end of the process. The floor is this program itself started with
// --map, which does nothing but map an override-redirect window.
// Usage: ga_feedback_latency TOOL RUNS
//        ga_feedback_latency --map
#include <X11/Xlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "ga_feedback_latency: %s\n", why);
  std::exit(1);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int mapOnly() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(d, DefaultScreen(d));
  Window w =
      XCreateWindow(d, DefaultRootWindow(d), 100, 100, 400, 300, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(d, w);
  XSync(d, False);
  return 0;
}

struct Sample {
  double mapped, ended;
};

Sample once(Display* d, std::vector<std::string> argv) {
  XSync(d, False);
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
  }
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  auto start = Clock::now();
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ)) fail("spawn");
  Clock::time_point mapped{};
  int fd = ConnectionNumber(d);
  while (mapped == Clock::time_point{}) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && e.xmap.override_redirect) mapped = Clock::now();
    }
    if (mapped != Clock::time_point{}) break;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval timeout{5, 0};
    if (select(fd + 1, &set, nullptr, nullptr, &timeout) <= 0) fail("no panel mapped");
  }
  int status;
  waitpid(pid, &status, 0);
  auto ended = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("bad exit");
  return {ms(mapped - start), ms(ended - start)};
}

void report(const char* name, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::printf("  %-34s median %7.2f ms  min %7.2f  max %7.2f\n", name, values[values.size() / 2],
              values.front(), values.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--map") return mapOnly();
  if (argc != 3) fail("usage: ga_feedback_latency TOOL RUNS");
  int runs = std::max(1, std::atoi(argv[2]));
  Display* d = XOpenDisplay(nullptr);
  if (!d) fail("no display");
  // The compositor may still be starting.
  Atom manager = XInternAtom(d, "_NET_WM_CM_S0", False);
  for (int i = 0; XGetSelectionOwner(d, manager) == None; ++i) {
    if (i == 200) fail("no compositor");
    usleep(50000);
  }
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  std::string self = argv[0];
  if (self.find('/') == std::string::npos) fail("start with a path");
  std::vector<double> floorMapped, mapped, ended;
  for (int i = 0; i < runs; ++i) {
    floorMapped.push_back(once(d, {self, "--map"}).mapped);
    auto s = once(d, {argv[1], "--feedback", R"({"x":100,"y":50,"width":400,"height":300})"});
    mapped.push_back(s.mapped);
    ended.push_back(s.ended);
  }
  std::printf("--feedback (%d runs each):\n", runs);
  report("start to window mapped (floor)", floorMapped);
  report("start to panel mapped", mapped);
  report("start to end of process (0.22 s)", ended);
  std::sort(floorMapped.begin(), floorMapped.end());
  std::sort(mapped.begin(), mapped.end());
  std::printf("  panel mapped: x%.1f of the floor (medians)\n",
              mapped[mapped.size() / 2] / floorMapped[floorMapped.size() / 2]);
  return 0;
}
