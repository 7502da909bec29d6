// The desktop's feedback switches as a test sets them for the tools it
// starts: a real XSETTINGS manager (xsettingsd) on the test's X server, and
// GSettings through its keyfile back end in a private configuration folder,
// with the installed schemas (or none).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/x_server.h"

namespace testsupport {

class SessionSettingsEnv {
 public:
  explicit SessionSettingsEnv(const XServer& server);
  ~SessionSettingsEnv();

  // Runs a settings manager serving exactly these lines of xsettingsd's
  // configuration (for example "Net/EnableEventSounds 0" or
  // "Gtk/EnableAnimations \"off\""), replacing one started before; returns
  // once the new settings are published. stopXSettings() leaves the session
  // without a manager.
  void setXSettings(const std::vector<std::string>& lines);
  void stopXSettings();

  // Stores a GSettings value (GVariant text, e.g. "false") in the keyfile,
  // under the schema's path ("org/gnome/desktop/sound"); unsetGSettings()
  // empties the keyfile.
  void setGSettings(const std::string& path, const std::string& key, const std::string& value);
  void unsetGSettings();

  // Tools started with env() see no schemas at all.
  void hideSchemas() { hideSchemas_ = true; }

  // DISPLAY, the keyfile back end and its private folder.
  std::map<std::string, std::string> env() const;

 private:
  void writeKeyfile();
  const XServer& server_;
  TempDir dir_;
  std::unique_ptr<Process> manager_;
  std::map<std::string, std::map<std::string, std::string>> keyfile_;
  bool hideSchemas_ = false;
};

}  // namespace testsupport
