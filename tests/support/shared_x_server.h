// A test suite whose tests share one private X server: started before the
// suite's first test and stopped after its last, so tests pay for it once.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/x_server.h"

namespace testsupport {

class SharedXServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new XServer(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  // Suites run one after another, so one pointer serves every suite.
  static inline XServer* server = nullptr;
};

}  // namespace testsupport
