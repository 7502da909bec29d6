/*
 * Writes a sway configuration into a private runtime folder, starts sway on it and learns the
 * session's socket names from the files that appear there. The constructor returns only after sway
 * has answered a command, so env(), swaymsg() and query() work from then on. Both of the latter
 * start a swaymsg process with env(), which carries the names found at start-up.
 */
#include "tests/support/sway_session.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testsupport {
namespace {

// The same number stands as text in the setpriv arguments; change both together, or sway cannot
// use the folders given to this user.
constexpr uid_t kNobody = 65534;

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
  }
  return names;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool SwaySession::installed() {
  for (const char* path : {"/usr/bin/sway", "/usr/bin/swaymsg", "/usr/bin/Xwayland"})
    if (!exists(path)) return false;
  // setpriv matters only under root, where the constructor puts it in front of sway.
  return ::geteuid() != 0 || exists("/usr/bin/setpriv");
}

SwaySession::SwaySession(int outputs, const std::string& extraConfig) {
  // The X display name is only known inside sway: a command it starts writes
  // its environment's DISPLAY into the runtime folder. Xwayland admits only
  // its own user; the test's user is let in first (xhost starts Xwayland).
  const passwd* user = ::getpwuid(::geteuid());
  const std::string xhost =
      user ? std::string("xhost +si:localuser:") + user->pw_name + " >/dev/null 2>&1; " : "";
  std::ofstream config(runtime_.file("config"));
  config << "xwayland enable\n";
  // Each output starts where the one before ends: with outputs = 2, HEADLESS-1 sits at x = 0 and
  // HEADLESS-2 at x = 1280.
  for (int i = 1; i <= outputs; ++i)
    config << "output HEADLESS-" << i << " resolution 1280x720 position " << (i - 1) * 1280
           << " 0\n";
  // The name goes to a temporary file that is then moved, so once "display" exists it is complete.
  // printf adds no newline, which lets the text serve as DISPLAY unchanged.
  config << "exec sh -c '" << xhost << "printf %s \"$DISPLAY\" > " << runtime_.file("display.tmp")
         << " && mv " << runtime_.file("display.tmp") << " " << runtime_.file("display") << "'\n";
  config << extraConfig << "\n";
  // Flushes the configuration to disk before sway opens it.
  config.close();

  std::map<std::string, std::string> swayEnv = {{"XDG_RUNTIME_DIR", runtime_.path()},
                                                {"WLR_BACKENDS", "headless"},
                                                {"WLR_HEADLESS_OUTPUTS", std::to_string(outputs)},
                                                {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                {"WLR_RENDERER", "pixman"},
                                                {"HOME", home_.path()},
                                                {"WAYLAND_DISPLAY", ""},
                                                {"DISPLAY", ""}};
  std::vector<std::string> argv = {"/usr/bin/sway", "-c", runtime_.file("config")};
  if (::geteuid() == 0) {
    if (::chown(runtime_.path().c_str(), kNobody, kNobody) != 0 ||
        ::chown(home_.path().c_str(), kNobody, kNobody) != 0)
      throw std::runtime_error("chown runtime folder");
    // setpriv replaces itself with sway, so the process held in sway_ is sway itself and signals
    // reach it directly.
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  sway_ = std::make_unique<Process>(argv, swayEnv);
  bool started = eventually(
      [&] {
        for (auto& name : listDir(runtime_.path())) {
          // The socket "wayland-1" has a lock file "wayland-1.lock" beside it; refusing names with
          // a dot keeps the lock file out.
          if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos)
            wayland_ = name;
          if (name.rfind("sway-ipc.", 0) == 0) swaysock_ = runtime_.file(name);
        }
        return !wayland_.empty() && !swaysock_.empty() && exists(runtime_.file("display"));
      },
      15000ms);
  if (!started) {
    std::string found;
    for (auto& name : listDir(runtime_.path())) found += " " + name;
    throw std::runtime_error("sway did not start (" + found + "): " + sway_->errors());
  }
  xdisplay_ = readFile(runtime_.file("display"));
  // A socket file can exist before sway serves it, so a command without effect is repeated until
  // one succeeds.
  if (!eventually([&] { return swaymsg("nop").status == 0; }, 10000ms))
    throw std::runtime_error("sway does not answer: " + sway_->errors());
}

// Ends sway while its runtime and home folders still exist.
SwaySession::~SwaySession() { sway_.reset(); }

std::map<std::string, std::string> SwaySession::env() const {
  return {{"WAYLAND_DISPLAY", wayland_},
          {"XDG_RUNTIME_DIR", runtime_.path()},
          {"SWAYSOCK", swaysock_},
          {"DISPLAY", xdisplay_}};
}

RunResult SwaySession::swaymsg(const std::string& command) const {
  return run({"/usr/bin/swaymsg", command}, env(), "", 5000ms);
}

std::string SwaySession::query(const std::string& type) const {
  auto result = run({"/usr/bin/swaymsg", "-r", "-t", type}, env(), "", 5000ms);
  // A time-out leaves status at -1, so it gives an empty string just like an error from swaymsg.
  return result.status == 0 ? result.out : std::string();
}

}  // namespace testsupport
