// The command line: which vectors are modes, and what each one-shot mode
// writes and returns.
#include "tests/e2e/speak-latch/latch_fixture.h"

namespace latchtest {
namespace {

// A mode is exactly one argument in its exact spelling: a second argument, another case, an
// underscore or a trailing space all miss. The server is reachable throughout, so status 2 comes
// from the arguments and not from a lost display.
TEST(Arguments, VectorsThatMatchNoRowEndSilentlyWithStatusTwo) {
  std::vector<std::vector<std::string>> vectors = {
      {},
      {""},
      {"fn", "right-option"},
      {"right-option", "fn"},
      {"--permission", "fn"},
      {"fn", "--permission"},
      {"--request", "right-option"},
      {"--permission", "--request"},
      {"Fn"},
      {"RIGHT-OPTION"},
      {"right-Option"},
      {"right_option"},
      {"left-option"},
      {"--fn"},
      {"--Permission"},
      {"permission"},
      {"fn "},
      {"fn", ""},
  };
  for (auto& args : vectors) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = run(argv, sharedServer().env(), "", 5000ms);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
}

// The answer is in the output alone; the status is 0 even when permission is not granted.
TEST(Arguments, PermissionAndRequest) {
  struct Case {
    std::string mode;
    bool display;
    std::string out;
  } cases[] = {
      {"--permission", true, "{\"granted\":true}\n"},
      {"--permission", false, "{\"granted\":false}\n"},
      // No prompt exists: a request changes nothing and says nothing.
      {"--request", true, ""},
      {"--request", false, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.mode + (c.display ? " with a display" : " without a display"));
    // The second form names a display number where no server is expected, so DISPLAY is set but
    // the connection fails.
    auto result = c.display ? run({kTool, c.mode}, sharedServer().env())
                            : run({kTool, c.mode}, {{"DISPLAY", ":4097"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
  }
}

TEST(Arguments, WatchingWithoutADisplayIsDenied) {
  for (const char* key : {"fn", "right-option"}) {
    SCOPED_TRACE(key);
    // Here env removes DISPLAY altogether before starting the tool. Denial is again an ordinary
    // answer with status 0, for both keys.
    auto result = run({"/usr/bin/env", "-u", "DISPLAY", kTool, key});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kDenied + "\n");
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
}  // namespace latchtest
