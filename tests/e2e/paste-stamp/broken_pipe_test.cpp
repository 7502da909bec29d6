// A host that stopped reading: the probe's answer fails to arrive, and the
// status still tells the result.
#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/x_server.h"

namespace {

using namespace testsupport;

TEST(BrokenPipe, TheProbeKeepsItsStatus) {
  XServer server;
  Process probe({TOOL_PASTE_STAMP, "--probe"}, server.env(), std::string(), {}, false);
  EXPECT_EQ(probe.wait(10000ms), 0);
  EXPECT_EQ(probe.errors(), "");
}

}  // namespace
