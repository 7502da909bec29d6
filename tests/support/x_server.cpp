/*
 * Starts Xvfb, reads back the display number it reports, then sets up monitors, window manager and
 * compositor as clients of that display. The order matters: display_ must be set before client()
 * or env() is used, and each helper is polled for the sign it leaves on the server. The X queries
 * open a short-lived connection of their own for each check.
 */
#include "tests/support/x_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace testsupport {
namespace {

// Builds xrandr's width/mm x height/mm + x + y form. A 1920 x 1080 monitor at 1440,0 becomes
// "1920/508x1080/285+1440+0", the millimetres being rounded down.
std::string monitorGeometry(const MonitorSpec& m) {
  // Physical size at roughly 96 dpi; only its presence matters.
  return std::to_string(m.width) + "/" + std::to_string(m.width * 254 / 960) + "x" +
         std::to_string(m.height) + "/" + std::to_string(m.height * 254 / 960) + "+" +
         std::to_string(m.x) + "+" + std::to_string(m.y);
}

bool hasProperty(const std::string& display, const char* name) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  // With True the atom is looked up but not created; None means no client has named it yet, so the
  // property cannot be set.
  Atom atom = XInternAtom(d, name, True);
  bool found = false;
  if (atom != None) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), atom, 0, 1, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        type != None)
      found = true;
    if (data) XFree(data);
  }
  XCloseDisplay(d);
  return found;
}

bool hasSelectionOwner(const std::string& display, const char* name) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  bool owned = XGetSelectionOwner(d, XInternAtom(d, name, False)) != None;
  XCloseDisplay(d);
  return owned;
}

}  // namespace

int freeDisplayNumber() {
  // Starts at a number derived from the process id, so parallel test binaries tend to begin apart,
  // and wraps within 400 to 799. Process 1234 starts at 434; after 799 comes 400 + 400 % 400 =
  // 400. The 400 tries visit each number once.
  for (int n = 400 + getpid() % 400, tries = 0; tries < 400; ++tries, n = 400 + (n - 399) % 400) {
    std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (access(lock.c_str(), F_OK) != 0 && access(socket.c_str(), F_OK) != 0) return n;
  }
  throw std::runtime_error("no free display number");
}

XServerOptions twoMonitors() {
  XServerOptions o;
  o.width = 3360;
  o.height = 1080;
  // The left monitor's y of 180 aligns the bottoms, as 180 + 900 = 1080; the widths add up to the
  // screen's 3360.
  o.monitors = {{"left", 0, 180, 1440, 900}, {"right", 1440, 0, 1920, 1080}};
  return o;
}

XServer::XServer(XServerOptions options) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC)) throw std::runtime_error("pipe");
  // The display number comes back on a descriptor the server inherits as 3.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made as descriptor 3 survives the exec, while the pipe's original ends are
  // close-on-exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&actions, devnull, 0);
  posix_spawn_file_actions_adddup2(&actions, devnull, 1);
  posix_spawn_file_actions_adddup2(&actions, devnull, 2);
  std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", "3", "-noreset", "-nolisten",
                                   "tcp", "-screen", "0", screen};
  if (options.number >= 0) {
    std::string name = ":";
    name += std::to_string(options.number);
    argv.insert(argv.begin() + 1, name);
  }
  if (!options.authFile.empty()) {
    argv.push_back("-auth");
    argv.push_back(options.authFile);
  }
  std::vector<char*> args;
  // The pointers refer to the strings inside argv, so argv must be complete by now and stay
  // unchanged until the spawn.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's writing end closed, the read below sees the end of the pipe if Xvfb dies,
  // instead of waiting for the time-out.
  close(fds[1]);
  close(devnull);
  if (rc != 0) throw std::runtime_error("cannot start Xvfb");
  serverPid_ = pid;
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Reads byte by byte up to the newline, so "401\n" gives ":401". The 10 seconds apply to each
  // byte, not to the whole number.
  while (poll(&p, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb gave no display number");
  display_ = ":" + number;

  if (!options.monitors.empty()) {
    for (size_t i = 0; i < options.monitors.size(); ++i) {
      auto& m = options.monitors[i];
      // The first monitor takes the server's one output, which retires the
      // automatic monitor; the others have no output.
      client({"/usr/bin/xrandr", "--setmonitor", m.name, monitorGeometry(m),
              i == 0 ? "screen" : "none"});
    }
    // The first monitor holds the output "screen", so making that output primary makes this
    // monitor primary.
    client({"/usr/bin/xrandr", "--output", "screen", "--primary"});
  }
  if (options.windowManager) {
    helpers_.push_back(std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"}, env()));
    // A window manager sets this root property when it takes over the screen; waiting for it keeps
    // test windows from being mapped earlier.
    eventually([&] { return hasProperty(display_, "_NET_SUPPORTING_WM_CHECK"); }, 10000ms);
  }
  if (options.compositor) {
    helpers_.push_back(
        std::make_unique<Process>(std::vector<std::string>{"/usr/bin/xcompmgr"}, env()));
    eventually([&] { return hasSelectionOwner(display_, "_NET_WM_CM_S0"); }, 10000ms);
  }
}

XServer::~XServer() {
  // The helpers are clients of this server, so they are stopped before it.
  helpers_.clear();
  if (serverPid_ > 0) {
    kill(serverPid_, SIGTERM);
    int st;
    // Blocks until the server has exited and reaps it, so no zombie is left.
    waitpid(serverPid_, &st, 0);
  }
}

RunResult XServer::client(std::vector<std::string> argv) const { return run(std::move(argv), env()); }

}  // namespace testsupport
