#include "tests/e2e/kernel-input/kernel_input_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

namespace kerneltest {

std::string evemuScript(const std::vector<Frame>& frames) {
  std::string script;
  char line[80];
  int index = 0;
  for (const Frame& frame : frames) {
    double at = 0.02 * index++;
    auto add = [&](const Event& event) {
      std::snprintf(line, sizeof line, "E: %.6f %04x %04x %d\n", at, event.type, event.code,
                    event.value);
      script += line;
    };
    for (const Event& event : frame) add(event);
    add({EV_SYN, SYN_REPORT, 0});
  }
  return script;
}

std::map<std::string, std::string> waylandEnv() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {{"XDG_SESSION_TYPE", "wayland"},
          {"WAYLAND_DISPLAY", ""},
          {"DISPLAY", ""},
          {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                               "verify_asan_link_order=0"}};
}

std::vector<std::string> underEmulation(const TempDir& dir, const std::vector<Emulated>& devices,
                                        const std::string& tool,
                                        const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/umockdev-run"};
  int index = 0;
  for (const Emulated& emulated : devices) {
    const Device& device = emulated.device;
    argv.insert(argv.end(), {"-d", kDevices + "/" + device.description});
    if (emulated.readable)
      argv.insert(argv.end(), {"-i", device.node + "=" + kDevices + "/" + device.ioctls});
    if (!emulated.frames.empty()) {
      std::string script = dir.file("events" + std::to_string(index++));
      std::ofstream(script) << evemuScript(emulated.frames);
      argv.insert(argv.end(), {"-e", device.node + "=" + script});
    }
  }
  argv.push_back("--");
  argv.push_back(tool);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::optional<std::string> nextLine(Process& process, Millis timeout) {
  for (;;) {
    auto line = process.readLine(timeout);
    if (!line) return line;
    // Which application is frontmost is another route's business.
    auto parsed = nlohmann::json::parse(*line, nullptr, false);
    if (parsed.is_object() && parsed.contains("app")) continue;
    return line;
  }
}

void expectLine(Process& process, const std::string& line, Millis timeout) {
  auto read = nextLine(process, timeout);
  ASSERT_TRUE(read) << "no line; expected " << line << "; stderr: " << process.errors();
  EXPECT_EQ(*read, line);
}

std::optional<std::pair<int64_t, int64_t>> nextCounts(Process& process, Millis timeout) {
  auto line = nextLine(process, timeout);
  if (!line) return std::nullopt;
  auto parsed = nlohmann::json::parse(*line, nullptr, false);
  if (!parsed.is_object() || parsed.size() != 2 || !parsed.contains("k") || !parsed.contains("m"))
    return std::nullopt;
  return std::make_pair(parsed["k"].get<int64_t>(), parsed["m"].get<int64_t>());
}

}  // namespace kerneltest
