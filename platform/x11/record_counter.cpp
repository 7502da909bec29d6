#include "platform/x11/record_counter.h"

#include <X11/XKBlib.h>
#include <X11/Xproto.h>
#include <poll.h>

#include <cstring>
#include <vector>

namespace platform::x11 {

namespace et = platform::event_type;

uint32_t recordedEventType(const unsigned char* data, size_t size, const ModifierKeys& modifiers) {
  if (size < sizeof(xEvent)) return 0;
  xEvent event;
  std::memcpy(&event, data, sizeof event);
  const unsigned detail = event.u.u.detail;
  switch (event.u.u.type & 0x7f) {
    case KeyPress:
      return modifiers[detail] ? et::flagsChanged : et::keyDown;
    case KeyRelease:
      return modifiers[detail] ? et::flagsChanged : et::keyUp;
    case ButtonPress:
      if (detail == Button1) return et::leftMouseDown;
      if (detail == Button3) return et::rightMouseDown;
      if (detail >= 4 && detail <= 7) return et::scrollWheel;
      return et::otherMouseDown;
    case ButtonRelease:
      if (detail == Button1) return et::leftMouseUp;
      if (detail == Button3) return et::rightMouseUp;
      if (detail >= 4 && detail <= 7) return 0;  // a wheel step is its press
      return et::otherMouseUp;
    case MotionNotify: {
      const unsigned state = event.u.keyButtonPointer.state;
      if (state & Button1Mask) return et::leftMouseDragged;
      if (state & Button3Mask) return et::rightMouseDragged;
      if (state & Button2Mask) return et::otherMouseDragged;
      return et::mouseMoved;
    }
    default:
      return 0;
  }
}

namespace {

bool wants(uint64_t mask, uint32_t type) { return type < 64 && (mask >> type & 1); }

// The core event types that can yield a type in the mask.
std::vector<int> coreTypes(uint64_t mask) {
  std::vector<int> types;
  if (wants(mask, et::keyDown) || wants(mask, et::flagsChanged)) types.push_back(KeyPress);
  if (wants(mask, et::keyUp) || wants(mask, et::flagsChanged)) types.push_back(KeyRelease);
  if (wants(mask, et::leftMouseDown) || wants(mask, et::rightMouseDown) ||
      wants(mask, et::otherMouseDown) || wants(mask, et::scrollWheel))
    types.push_back(ButtonPress);
  if (wants(mask, et::leftMouseUp) || wants(mask, et::rightMouseUp) ||
      wants(mask, et::otherMouseUp))
    types.push_back(ButtonRelease);
  if (wants(mask, et::mouseMoved) || wants(mask, et::leftMouseDragged) ||
      wants(mask, et::rightMouseDragged) || wants(mask, et::otherMouseDragged))
    types.push_back(MotionNotify);
  return types;
}

}  // namespace

X11RecordTap::X11RecordTap(Connection& control, common::MainQueue& queue)
    : control_(control), queue_(queue) {}

X11RecordTap::~X11RecordTap() {
  if (!data_) return;
  disabled_ = true;  // what still arrives is dropped
  Display* display = control_.display();
  if (enabled_) XRecordDisableContext(display, context_);
  XRecordFreeContext(display, context_);
  XSync(display, False);
  data_.reset();
}

void X11RecordTap::readModifiers() {
  modifiers_.reset();
  if (XModifierKeymap* map = XGetModifierMapping(control_.display())) {
    for (int i = 0; i < 8 * map->max_keypermod; ++i)
      if (map->modifiermap[i]) modifiers_.set(map->modifiermap[i]);
    XFreeModifiermap(map);
  }
  control_.scheduleDispatch();
}

void X11RecordTap::followModifiers() {
  Display* display = control_.display();
  // A client that uses XKB (Xlib does as soon as it is asked for anything of
  // it) gets no core MappingNotify for a new keymap or modifier map unless it
  // selects XKB's own map events; the core one still comes from servers
  // without XKB.
  int opcode = 0, xkbEvent = -1, xkbError = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(display, &opcode, &xkbEvent, &xkbError, &major, &minor)) {
    XkbSelectEvents(display, XkbUseCoreKbd, XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
                    XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
  } else {
    xkbEvent = -1;
  }
  readModifiers();
  control_.addHandler([this, xkbEvent](XEvent& event) {
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      if (event.xmapping.request != MappingPointer) readModifiers();
    } else if (xkbEvent >= 0 && event.type == xkbEvent) {
      int kind = reinterpret_cast<XkbAnyEvent&>(event).xkb_type;
      if (kind == XkbMapNotify || kind == XkbNewKeyboardNotify) readModifiers();
    }
  });
}

bool X11RecordTap::create(uint64_t mask, Callback callback) {
  Display* display = control_.display();
  int major = 0, minor = 0;
  if (!XRecordQueryVersion(display, &major, &minor)) return false;
  auto types = coreTypes(mask);
  if (types.empty()) return false;

  // Adjacent core types share one range.
  std::vector<XRecordRange*> ranges;
  bool allocated = true;
  for (size_t i = 0; i < types.size(); ++i) {
    if (!ranges.empty() && ranges.back()->device_events.last + 1 == types[i]) {
      ranges.back()->device_events.last = static_cast<unsigned char>(types[i]);
      continue;
    }
    XRecordRange* range = XRecordAllocRange();
    if (!range) {
      allocated = false;
      break;
    }
    range->device_events.first = range->device_events.last = static_cast<unsigned char>(types[i]);
    ranges.push_back(range);
  }
  XRecordClientSpec clients = XRecordAllClients;
  XRecordContext context = 0;
  if (allocated)
    context = XRecordCreateContext(display, 0, &clients, 1, ranges.data(), int(ranges.size()));
  for (auto* range : ranges) XFree(range);
  if (!context) return false;
  // The request fails asynchronously; a context that can be read back exists.
  XRecordState* state = nullptr;
  if (!XRecordGetContext(display, context, &state)) {
    control_.scheduleDispatch();
    return false;
  }
  XRecordFreeState(state);

  // Enabling blocks the connection it is sent on, so the data gets its own.
  data_ = Connection::open(DisplayString(display));
  if (!data_) {
    XRecordFreeContext(display, context);
    control_.scheduleDispatch();
    return false;
  }
  context_ = context;
  mask_ = mask;
  callback_ = std::move(callback);
  followModifiers();
  return true;
}

void X11RecordTap::enable() {
  if (!data_) return;
  if (!XRecordEnableContextAsync(data_->display(), context_, intercept,
                                 reinterpret_cast<XPointer>(this))) {
    connectionLost();
    return;
  }
  enabled_ = true;
  XFlush(data_->display());
  queue_.onReadable(data_->fd(), [this] { XRecordProcessReplies(data_->display()); });
}

void X11RecordTap::catchUp() {
  if (!data_ || disabled_) return;
  Display* data = data_->display();
  auto readable = [fd = data_->fd()] {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  };
  // The reply to a round trip leaves the server in the same flush as the
  // recorded events; a backlog larger than the socket holds takes one round
  // trip per socketful. Bounded, so that a flood cannot hold up the tick.
  for (int round = 0; round < 256 && !disabled_; ++round) {
    XSync(control_.display(), False);
    bool read = false;
    while (!disabled_ && readable()) {
      XRecordProcessReplies(data);
      read = true;
    }
    if (!read) break;
  }
  control_.scheduleDispatch();
}

void X11RecordTap::intercept(XPointer closure, XRecordInterceptData* data) {
  auto* tap = reinterpret_cast<X11RecordTap*>(closure);
  if (tap->disabled_) {
    // Ended: nothing more is delivered.
  } else if (data->category == XRecordFromServer) {
    uint32_t type = recordedEventType(data->data, size_t(data->data_len) * 4, tap->modifiers_);
    if (wants(tap->mask_, type)) tap->callback_(type);
  } else if (data->category == XRecordEndOfData) {
    // The context was disabled or freed: nothing more will come.
    tap->connectionLost();
  }
  XRecordFreeData(data);
}

void X11RecordTap::connectionLost() {
  if (disabled_ || !callback_) return;
  disabled_ = true;
  callback_(event_type::tapDisabledByUserInput);
}

}  // namespace platform::x11
