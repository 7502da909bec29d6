#include "tests/e2e/foreign-toplevel/sway_fixture.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace toplevelstest {
namespace {

bool exists(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (auto* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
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

}  // namespace

bool Sway::installed() {
  for (const char* path : {"/usr/bin/sway", "/usr/bin/swaymsg", "/usr/bin/Xwayland",
                           "/usr/bin/foot", "/usr/bin/setpriv", "/usr/bin/xhost"})
    if (!exists(path)) return false;
  return true;
}

Sway::Sway(int outputs) {
  // Xwayland belongs to sway's user: the test's user (root in CI) is let in
  // by name. The first X client also starts Xwayland.
  std::string user = "root";
  if (auto* pw = ::getpwuid(::geteuid())) user = pw->pw_name;
  std::ofstream(runtime_.file("config"))
      << "xwayland enable\n"
      << "output HEADLESS-1 resolution 1280x720 position 0 0\n"
      << "output HEADLESS-2 resolution 1024x768 position 1280 0\n"
      << "exec sh -c 'xhost +si:localuser:" << user
      << " >/dev/null 2>&1; echo \"$DISPLAY\" > \"$XDG_RUNTIME_DIR/x-display\"'\n";
  std::map<std::string, std::string> swayEnv = {{"XDG_RUNTIME_DIR", runtime_.path()},
                                                {"WLR_BACKENDS", "headless"},
                                                {"WLR_HEADLESS_OUTPUTS", std::to_string(outputs)},
                                                {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                {"WLR_RENDERER", "pixman"},
                                                {"HOME", runtime_.path()},
                                                {"WAYLAND_DISPLAY", ""},
                                                {"DISPLAY", ""}};
  std::vector<std::string> argv = {"/usr/bin/sway", "-c", runtime_.file("config")};
  // sway refuses to run as root: there it runs as nobody, in a runtime
  // folder it owns and root still reaches.
  if (::geteuid() == 0) {
    if (::chown(runtime_.path().c_str(), 65534, 65534) != 0 ||
        ::chown(runtime_.file("config").c_str(), 65534, 65534) != 0)
      throw std::runtime_error("chown runtime folder");
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  sway_ = std::make_unique<Process>(argv, swayEnv);
  bool started = eventually(
      [&] {
        for (auto& name : listDir(runtime_.path())) {
          if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos)
            display_ = name;
          if (name.rfind("sway-ipc.", 0) == 0) socket_ = runtime_.file(name);
        }
        auto x = readFile(runtime_.file("x-display"));
        if (!x.empty() && x.back() == '\n') xDisplay_ = x.substr(0, x.size() - 1);
        return !display_.empty() && !socket_.empty() && !xDisplay_.empty();
      },
      15000ms);
  if (!started) throw std::runtime_error("sway did not start: " + sway_->errors());
  // Xwayland is up and lets the test in once a client of the test's user
  // gets through.
  bool xReady = eventually(
      [&] {
        return run({"/usr/bin/xhost"}, {{"DISPLAY", xDisplay_}}, "", 5000ms).status == 0;
      },
      15000ms);
  if (!xReady) throw std::runtime_error("Xwayland did not let the test in");
}

Sway::~Sway() {
  clients_.clear();
  sway_.reset();
}

std::map<std::string, std::string> Sway::env() const {
  return {
      {"WAYLAND_DISPLAY", display_}, {"XDG_RUNTIME_DIR", runtime_.path()}, {"DISPLAY", xDisplay_}};
}

bool Sway::command(const std::string& text) {
  auto r = run({"/usr/bin/swaymsg", "-s", socket_, text}, {}, "", 5000ms);
  return r.status == 0;
}

Json Sway::tree() {
  auto r = run({"/usr/bin/swaymsg", "-s", socket_, "-r", "-t", "get_tree"}, {}, "", 5000ms);
  auto json = Json::parse(r.out, nullptr, false);
  return json.is_discarded() ? Json() : json;
}

std::vector<long> Sway::windows(const std::string& appId) {
  auto whole = tree();
  std::vector<const Json*> nodes;
  collect(whole, appId, nodes);
  std::vector<long> ids;
  for (auto* node : nodes) ids.push_back(node->value("id", -1L));
  return ids;
}

std::optional<long> Sway::openNative(const std::string& appId) {
  auto before = windows(appId);
  auto clientEnv = env();
  clientEnv["DISPLAY"] = "";
  clients_.push_back(std::make_unique<Process>(
      std::vector<std::string>{"/usr/bin/foot", "--app-id", appId, "/bin/sleep", "60"}, clientEnv));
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

bool Sway::focus(long id) {
  if (!command("[con_id=" + std::to_string(id) + "] focus")) return false;
  return eventually([&] {
    auto whole = tree();
    auto* node = byId(whole, id);
    return node && node->value("focused", false);
  });
}

}  // namespace toplevelstest
