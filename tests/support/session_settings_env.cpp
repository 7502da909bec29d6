/*
 * Gives child tools two sources of desktop settings: an xsettingsd process on the given X server
 * and a keyfile in a temporary folder. The setters change that state, and env() builds the
 * variables that point a newly started tool at it. Manager changes are confirmed by polling the
 * settings selection, so a tool started after setXSettings() returns finds the new values. The X
 * server is held by reference and must outlive this object, because the destructor may still query
 * its display.
 */
#include "tests/support/session_settings_env.h"

#include <X11/Xlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testsupport {
namespace {

// Whether screen 0's settings selection has an owner with a settings
// property.
bool published(const std::string& display, bool wantOwner) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  Window owner = XGetSelectionOwner(d, XInternAtom(d, "_XSETTINGS_S0", False));
  bool found = false;
  if (owner != None) {
    Atom settings = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // Reading one 32-bit unit is enough, since only the property's presence counts. A missing
    // property still returns Success but with type None, so the type comparison decides.
    if (XGetWindowProperty(d, owner, settings, 0, 1, False, settings, &type, &format, &count,
                           &after, &data) == Success &&
        type == settings)
      found = true;
    if (data) XFree(data);
  }
  XCloseDisplay(d);
  // An owner that has not yet set its property gives false for either value of wantOwner.
  return wantOwner ? found : owner == None;
}

}  // namespace

SessionSettingsEnv::SessionSettingsEnv(const XServer& server) : server_(server) {
  // The folder must exist before writeKeyfile(), as an ofstream creates no directories.
  std::filesystem::create_directories(dir_.path() + "/config/glib-2.0/settings");
  std::filesystem::create_directories(dir_.path() + "/no-data");
  writeKeyfile();
}

SessionSettingsEnv::~SessionSettingsEnv() { stopXSettings(); }

void SessionSettingsEnv::setXSettings(const std::vector<std::string>& lines) {
  // Must come first: the old manager's property would satisfy the wait below at once.
  stopXSettings();
  std::string config = dir_.file("xsettingsd.conf");
  {
    // The inner scope closes and flushes the file before xsettingsd reads it.
    std::ofstream out(config, std::ios::trunc);
    for (auto& line : lines) out << line << "\n";
  }
  manager_ = std::make_unique<Process>(
      std::vector<std::string>{"/usr/bin/xsettingsd", "-c", config, "-s", "0"}, server_.env());
  if (!eventually([&] { return published(server_.display(), true); }, 10000ms))
    throw std::runtime_error("xsettingsd did not publish its settings");
}

void SessionSettingsEnv::stopXSettings() {
  if (!manager_) return;
  manager_.reset();  // kills and reaps it
  // The next manager can only take the selection once the server has let
  // go of the old one.
  eventually([&] { return published(server_.display(), false); }, 10000ms);
}

void SessionSettingsEnv::setGSettings(const std::string& path, const std::string& key,
                                      const std::string& value) {
  keyfile_[path][key] = value;
  writeKeyfile();
}

void SessionSettingsEnv::unsetGSettings() {
  keyfile_.clear();
  writeKeyfile();
}

void SessionSettingsEnv::writeKeyfile() {
  // Written beside and renamed into place, so a reader never sees half a file.
  std::string target = dir_.path() + "/config/glib-2.0/settings/keyfile";
  std::string temporary = target + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (auto& [group, keys] : keyfile_) {
      out << "[" << group << "]\n";
      for (auto& [key, value] : keys) out << key << "=" << value << "\n";
    }
  }
  std::filesystem::rename(temporary, target);
}

std::map<std::string, std::string> SessionSettingsEnv::env() const {
  auto env = server_.env();
  env["GSETTINGS_BACKEND"] = "keyfile";
  env["XDG_CONFIG_HOME"] = dir_.path() + "/config";
  env["GSETTINGS_SCHEMA_DIR"] = "";
  if (hideSchemas_) env["XDG_DATA_DIRS"] = dir_.path() + "/no-data";
  return env;
}

}  // namespace testsupport
