// Prints what the session settings reader sees, once at start and once per
// line of standard input, as {"eventSounds":[standard,suite,on],
// "animations":[...]} with each value as "absent", "number:N", "boolean:N"
// or "other".
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/linux/session_settings.h"
#include "platform/x11/connection.h"

namespace {

using platform::DesktopSetting;
using platform::SettingValue;

std::string describe(const SettingValue& v) {
  switch (v.kind) {
    case SettingValue::Kind::absent:
      return "absent";
    case SettingValue::Kind::number:
      return "number:" + std::to_string(v.number);
    case SettingValue::Kind::boolean:
      return "boolean:" + std::to_string(v.number);
    case SettingValue::Kind::other:
      return "other";
  }
  return "?";
}

void print(platform::linux_desktop::SessionSettings& settings) {
  nlohmann::json line;
  for (auto [name, key] : {std::pair{"eventSounds", DesktopSetting::eventSounds},
                           std::pair{"animations", DesktopSetting::animations}}) {
    line[name] = {describe(settings.standard(key)), describe(settings.suite(key)),
                  platform::settingOn(settings, key)};
  }
  std::cout << line.dump() << std::endl;
}

}  // namespace

int main() {
  auto connection = platform::x11::Connection::open();
  platform::linux_desktop::SessionSettings settings(connection.get());
  print(settings);
  std::string request;
  while (std::getline(std::cin, request)) print(settings);
  return 0;
}
