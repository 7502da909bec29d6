/*
 * Runs the steps the latch tests share: one X server per test binary, checks on the tool's output
 * lines and its ending, and the command and environment for emulated keyboards.
 */
#include "tests/e2e/speak-latch/latch_fixture.h"

#include <cstdlib>

namespace latchtest {

// Started on first use; a test that stops its server must create its own.
XServer& sharedServer() {
  static XServer server;
  return server;
}

void expectLine(Process& process, const std::string& line, Millis timeout) {
  auto read = process.readLine(timeout);
  // A fatal failure leaves only this helper, and the calling test continues.
  ASSERT_TRUE(read) << "no line; expected " << line << "; stderr: " << process.errors();
  EXPECT_EQ(*read, line);
}

void expectQuietEndOnClosedInput(Process& process) {
  process.closeStdin();
  EXPECT_EQ(process.wait(), 0);
  EXPECT_EQ(process.readAll(), "");
  EXPECT_EQ(process.errors(), "");
}

std::vector<std::string> underEmulatedDevices(const std::string& description,
                                              const std::vector<EmulatedKeyboard>& keyboards,
                                              const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/umockdev-run", "-d", kDevices + "/" + description};
  for (auto& keyboard : keyboards) {
    argv.insert(argv.end(), {"-i", keyboard.node + "=" + kDevices + "/" + keyboard.ioctls});
    if (!keyboard.events.empty())
      argv.insert(argv.end(), {"-e", keyboard.node + "=" + kDevices + "/" + keyboard.events});
  }
  argv.push_back("--");
  argv.push_back(kTool);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::map<std::string, std::string> emulationEnv(const XServer& server) {
  auto env = server.env();
  // umockdev preloads its library, which AddressSanitizer would otherwise
  // refuse to follow.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Existing options are kept and joined by a colon: "a=1" becomes "a=1:verify_asan_link_order=0",
  // while an unset or empty variable gives the option alone.
  env["ASAN_OPTIONS"] =
      std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
  return env;
}

}  // namespace latchtest
