// The RECORD tap on a real server: what each XTEST event arrives as, and a
// tap that ends cleanly.

// GoogleTest first: Xlib defines None as a macro.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/keysym.h>

#include <future>

#include "common/main_queue.h"
#include "platform/x11/connection.h"
#include "platform/x11/record_counter.h"
#include "tests/support/x_input.h"
#include "tests/support/x_server.h"

namespace {

using namespace testsupport;
namespace et = platform::event_type;

TEST(RecordTap, DeliversEachEventAsItsTypeAndEndsCleanly) {
  XServer server;
  XInput input(server.display());
  auto connection = platform::x11::Connection::open(server.display().c_str());
  ASSERT_TRUE(connection);
  common::MainQueue queue;
  connection->attach(queue, [] {});
  auto tap = std::make_unique<platform::x11::X11RecordTap>(*connection, queue);

  std::vector<uint32_t> seen;
  uint64_t mask = 0;
  for (uint32_t type : {et::keyDown, et::keyUp, et::flagsChanged, et::leftMouseDown,
                        et::leftMouseUp, et::mouseMoved, et::leftMouseDragged, et::scrollWheel,
                        et::otherMouseDown, et::otherMouseUp})
    mask |= uint64_t{1} << type;
  ASSERT_TRUE(tap->create(mask, [&](uint32_t type) { seen.push_back(type); }));
  tap->enable();
  std::vector<uint32_t> expected = {et::flagsChanged, et::keyDown,     et::keyUp,
                                    et::flagsChanged, et::scrollWheel, et::otherMouseDown,
                                    et::otherMouseUp, et::mouseMoved,  et::leftMouseDown};
  expected.insert(expected.end(), 8, et::leftMouseDragged);
  expected.insert(expected.end(), {et::leftMouseUp, et::mouseMoved});

  input.moveTo(5, 5);
  // Recording starts once the server has taken the context up.
  queue.after(300ms, [&] {
    seen.clear();
    input.keyDown(XK_Shift_L);
    input.keyDown(XK_a);
    input.keyUp(XK_a);
    input.keyUp(XK_Shift_L);
    input.buttonDown(4);
    input.buttonUp(4);
    input.buttonDown(2);
    input.buttonUp(2);
    input.drag(20, 20, 100, 20);  // move, press, 8 drags, release
    input.moveTo(7, 7);
    tap->catchUp();
  });
  auto done = queue.every(10ms, [&] {
    if (seen.size() >= expected.size()) queue.stop();
  });
  auto limit = queue.after(6s, [&] { queue.stop(); });
  queue.run();
  EXPECT_EQ(seen, expected);

  // The data connection answers nothing while it records: ending the tap
  // must not wait on it.
  auto ended = std::async(std::launch::async, [&] { tap.reset(); });
  if (ended.wait_for(5s) != std::future_status::ready) {
    ADD_FAILURE() << "the tap did not end";
    std::_Exit(1);
  }
}

}  // namespace
