// The input event tap over the RECORD extension: every key, button and
// motion event the server processes, whoever has the focus or a grab.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/main_queue.h"
#include "platform/input_counts.h"
#include "platform/x11/connection.h"

namespace platform::x11 {

// Key codes that the modifier map binds to a modifier.
using ModifierKeys = std::bitset<256>;

// The tap's type for one recorded core event (the 32 bytes of the wire
// form): key presses of modifier keys are flags changes, buttons 4 to 7 are
// wheel steps (their releases are no event: 0), motion with a button held is
// a drag. 0 for anything else.
uint32_t recordedEventType(const unsigned char* data, size_t size, const ModifierKeys& modifiers);

class X11RecordTap : public InputEventTap {
 public:
  // The context is made on the control connection; its data arrives on a
  // connection of its own, watched on the queue.
  X11RecordTap(Connection& control, common::MainQueue& queue);
  // Ends the recording first: until then the data connection answers
  // nothing, and closing it would wait forever.
  ~X11RecordTap() override;
  bool create(uint64_t mask, Callback callback) override;
  void enable() override;
  // The server keeps recorded events in a buffer of its own until it next
  // writes to some client: a round trip makes it write them out.
  void catchUp() override;
  // The server is gone: the tap is disabled for good.
  void connectionLost();

 private:
  static void intercept(XPointer closure, XRecordInterceptData* data);
  void readModifiers();
  // Reads the modifier map again whenever the server's keymap changes.
  void followModifiers();

  Connection& control_;
  common::MainQueue& queue_;
  std::unique_ptr<Connection> data_;
  XRecordContext context_ = 0;
  uint64_t mask_ = 0;
  Callback callback_;
  ModifierKeys modifiers_;
  bool enabled_ = false;
  bool disabled_ = false;
};

}  // namespace platform::x11
