// What each recorded core event counts as.
#include <gtest/gtest.h>

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xproto.h>
// clang-format on

#include <cstring>

#include "platform/x11/record_counter.h"

namespace {

namespace et = platform::event_type;
using platform::x11::recordedEventType;

std::array<unsigned char, sizeof(xEvent)> wire(int type, unsigned detail, unsigned state = 0,
                                               bool sent = false) {
  xEvent event;
  std::memset(&event, 0, sizeof event);
  event.u.u.type = static_cast<unsigned char>(type | (sent ? 0x80 : 0));
  event.u.u.detail = static_cast<unsigned char>(detail);
  event.u.keyButtonPointer.state = static_cast<unsigned short>(state);
  std::array<unsigned char, sizeof(xEvent)> bytes;
  std::memcpy(bytes.data(), &event, sizeof event);
  return bytes;
}

TEST(RecordedEvents, EachCoreEventMapsToItsType) {
  platform::x11::ModifierKeys modifiers;
  modifiers.set(50);   // Shift_L
  modifiers.set(66);   // Caps_Lock
  modifiers.set(255);  // the highest key code
  struct Case {
    const char* name;
    int type;
    unsigned detail, state;
    uint32_t expected;
  };
  const Case cases[] = {
      {"a key", KeyPress, 38, 0, et::keyDown},
      {"a key with Shift held", KeyPress, 38, ShiftMask, et::keyDown},
      {"a modifier key", KeyPress, 50, 0, et::flagsChanged},
      {"a lock key", KeyPress, 66, 0, et::flagsChanged},
      {"the last key code, a modifier", KeyPress, 255, 0, et::flagsChanged},
      {"a key release", KeyRelease, 38, 0, et::keyUp},
      {"a modifier release", KeyRelease, 50, 0, et::flagsChanged},
      {"left press", ButtonPress, 1, 0, et::leftMouseDown},
      {"left release", ButtonRelease, 1, Button1Mask, et::leftMouseUp},
      {"right press", ButtonPress, 3, 0, et::rightMouseDown},
      {"right release", ButtonRelease, 3, Button3Mask, et::rightMouseUp},
      {"middle press", ButtonPress, 2, 0, et::otherMouseDown},
      {"middle release", ButtonRelease, 2, 0, et::otherMouseUp},
      {"back button", ButtonPress, 8, 0, et::otherMouseDown},
      {"wheel up", ButtonPress, 4, 0, et::scrollWheel},
      {"wheel down", ButtonPress, 5, 0, et::scrollWheel},
      {"wheel left", ButtonPress, 6, 0, et::scrollWheel},
      {"wheel right", ButtonPress, 7, 0, et::scrollWheel},
      {"wheel release: the step was its press", ButtonRelease, 4, 0, 0},
      {"wheel right release", ButtonRelease, 7, 0, 0},
      {"motion", MotionNotify, 0, 0, et::mouseMoved},
      {"motion with Shift", MotionNotify, 0, ShiftMask, et::mouseMoved},
      {"left drag", MotionNotify, 0, Button1Mask, et::leftMouseDragged},
      {"right drag", MotionNotify, 0, Button3Mask, et::rightMouseDragged},
      {"middle drag", MotionNotify, 0, Button2Mask, et::otherMouseDragged},
      {"enter", EnterNotify, 0, 0, 0},
      {"an XInput event", 70, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto bytes = wire(c.type, c.detail, c.state);
    EXPECT_EQ(recordedEventType(bytes.data(), bytes.size(), modifiers), c.expected) << c.name;
    // The sent-event bit does not change what the event is.
    auto sent = wire(c.type, c.detail, c.state, true);
    EXPECT_EQ(recordedEventType(sent.data(), sent.size(), modifiers), c.expected) << c.name;
  }
}

TEST(RecordedEvents, ShortDataIsNoEvent) {
  auto bytes = wire(KeyPress, 38);
  platform::x11::ModifierKeys none;
  EXPECT_EQ(recordedEventType(bytes.data(), 31, none), 0u);
  EXPECT_EQ(recordedEventType(bytes.data(), 0, none), 0u);
}

}  // namespace
