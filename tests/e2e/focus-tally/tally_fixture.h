// Reading focus-tally's event lines in the end-to-end tests.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace tallytest {

using Json = nlohmann::json;
using namespace std::chrono_literals;

std::unique_ptr<testsupport::Process> startTally(std::map<std::string, std::string> env,
                                                 std::vector<std::string> args = {});

// The next line as JSON; nothing on time-out or the end of output.
std::optional<Json> nextLine(testsupport::Process& tool, testsupport::Millis timeout = 3000ms);

bool isCount(const Json& line);

// The next count line; other lines are set aside into `others` when given.
std::optional<Json> nextCount(testsupport::Process& tool, std::vector<Json>* others = nullptr);

// The next line that is not a count line.
std::optional<Json> nextReport(testsupport::Process& tool, testsupport::Millis timeout = 5000ms);

// Runs inject right after a fresh count line arrived, with the tool stopped
// meanwhile, and returns the count lines that carried any of the input:
// those before the first {"k":0,"m":0}. All of it belongs in the first.
std::optional<std::vector<Json>> countsOf(testsupport::Process& tool,
                                          const std::function<void()>& inject);

}  // namespace tallytest
