// An X server that refuses a client without its cookie: every tool gives
// its answer for "no display" and writes nothing to standard error, though
// the X client library prints the server's refusal there on its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/x_server.h"

namespace {

using namespace testsupport;

// An Xauthority file with one MIT-MAGIC-COOKIE-1 entry for every display
// (family "wild", empty address and number).
void writeAuthority(const std::string& path) {
  std::string cookie(16, '\0');
  int random = open("/dev/urandom", O_RDONLY);
  ASSERT_EQ(read(random, cookie.data(), cookie.size()), ssize_t(cookie.size()));
  close(random);
  auto field = [](const std::string& value) {
    return std::string{char(value.size() >> 8), char(value.size() & 0xff)} + value;
  };
  std::ofstream(path, std::ios::binary)
      << "\xff\xff" << field("") << field("") << field("MIT-MAGIC-COOKIE-1") << field(cookie);
}

class Authorization : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    cookie_ = dir_->file("cookie");
    writeAuthority(cookie_);
    XServerOptions options;
    options.authFile = cookie_;
    server_ = new XServer(options);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
  }
  static std::map<std::string, std::string> env(const std::string& authority) {
    return {{"DISPLAY", server_->display()}, {"XAUTHORITY", authority}};
  }
  static inline TempDir* dir_ = nullptr;
  static inline XServer* server_ = nullptr;
  static inline std::string cookie_;
};

TEST_F(Authorization, ToolsRefusedByTheServerSayNothingOnStandardError) {
  TempDir work;
  std::ofstream(work.file("image.png")) << "not really";
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string out;
  } cases[] = {
      {{TOOL_GRAB_AGENT, "--permission"}, 0, "{\"granted\":false}\n"},
      {{TOOL_GRAB_AGENT, "--request"}, 0, "{\"granted\":false}\n"},
      {{TOOL_GRAB_AGENT, "--probe", work.path(), "Control+Shift+A"},
       3,
       "{\"event\":\"refused\"}\n"},
      {{TOOL_GRAB_AGENT, "--watch", work.path(), "Control+Shift+A"},
       3,
       "{\"event\":\"refused\"}\n"},
      {{TOOL_GRAB_AGENT, "--capture", work.file("a.png")},
       0,
       "{\"event\":\"requested\"}\n{\"event\":\"permission\",\"granted\":false}\n"},
      {{TOOL_PASTE_WATCH, work.path()}, 1, ""},
      {{TOOL_PASTE_STAMP, "--probe"}, 1, ""},
      {{TOOL_PASTE_STAMP, work.file("image.png")}, 1, ""},
      {{TOOL_FRAME_SQUEEZE, "--display"}, 1, ""},
  };
  for (const char* authority : {"/nonexistent/cookie", "/dev/null"}) {
    for (auto& c : cases) {
      SCOPED_TRACE(c.argv[0] + " " + c.argv[1] + " with " + authority);
      auto result = run(c.argv, env(authority), "", 5000ms);
      EXPECT_EQ(result.status, c.status);
      EXPECT_EQ(result.out, c.out);
      EXPECT_EQ(result.err, "");
    }
  }
}

// The same server admits the tools that present its cookie.
TEST_F(Authorization, ToolsWithTheCookieAreAdmitted) {
  auto result = run({TOOL_GRAB_AGENT, "--permission"}, env(cookie_), "", 5000ms);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "{\"granted\":true}\n");
  EXPECT_EQ(result.err, "");
}

}  // namespace
