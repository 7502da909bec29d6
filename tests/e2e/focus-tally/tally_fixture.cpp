#include "tests/e2e/focus-tally/tally_fixture.h"

#include <csignal>

namespace tallytest {

std::unique_ptr<testsupport::Process> startTally(std::map<std::string, std::string> env,
                                                 std::vector<std::string> args) {
  std::vector<std::string> argv{TOOL_FOCUS_TALLY};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<testsupport::Process>(argv, env);
}

std::optional<Json> nextLine(testsupport::Process& tool, testsupport::Millis timeout) {
  auto line = tool.readLine(timeout);
  if (!line) return std::nullopt;
  auto json = Json::parse(*line, nullptr, false);
  if (json.is_discarded()) return Json{{"unparsed", *line}};
  return json;
}

bool isCount(const Json& line) {
  return line.is_object() && line.size() == 2 && line.contains("k") && line.contains("m") &&
         line["k"].is_number_integer() && line["m"].is_number_integer();
}

std::optional<Json> nextCount(testsupport::Process& tool, std::vector<Json>* others) {
  for (;;) {
    auto line = nextLine(tool);
    if (!line || isCount(*line)) return line;
    if (others) others->push_back(*line);
  }
}

std::optional<Json> nextReport(testsupport::Process& tool, testsupport::Millis timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<testsupport::Millis>(deadline -
                                                                std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto line = nextLine(tool, left);
    if (!line || !isCount(*line)) return line;
  }
}

std::optional<std::vector<Json>> countsOf(testsupport::Process& tool,
                                          const std::function<void()>& inject) {
  // Lines already waiting are old news: the input must follow a fresh one.
  tool.pendingOutput();
  while (tool.readLine(0ms)) {
  }
  if (!nextCount(tool)) return std::nullopt;
  // Held while the input is made: however long that takes, no tick can
  // fall inside it, and the first tick after it collects all of it.
  tool.signal(SIGSTOP);
  inject();
  tool.signal(SIGCONT);
  std::vector<Json> carried;
  for (int i = 0; i < 5; ++i) {
    auto line = nextCount(tool);
    if (!line) return std::nullopt;
    if ((*line)["k"] == 0 && (*line)["m"] == 0) return carried;
    carried.push_back(*line);
  }
  return std::nullopt;  // input that never ends
}

}  // namespace tallytest
