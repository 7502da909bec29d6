// A test suite whose tests share one private X server; each test gets its
// own connection and a reader of that server's clipboard.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/x11/connection.h"
#include "platform/x11/pasteboard.h"
#include "tests/support/shared_x_server.h"
#include "tests/support/x_server.h"

namespace testsupport {

class ClipboardTest : public SharedXServerTest {
 protected:
  void SetUp() override {
    connection = platform::x11::Connection::open(server->display().c_str());
    ASSERT_TRUE(connection);
    clipboard = std::make_unique<platform::x11::X11Pasteboard>(*connection);
  }
  void TearDown() override {
    clipboard.reset();
    connection.reset();
  }

  std::unique_ptr<platform::x11::Connection> connection;
  std::unique_ptr<platform::x11::X11Pasteboard> clipboard;
};

}  // namespace testsupport
