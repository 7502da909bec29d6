#include "platform/x11/raw_keys.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>

#include <cstring>

namespace platform::x11 {
namespace {

using linux_desktop::Modifier;

std::optional<Modifier> modifierNamed(const char (&name)[XkbKeyNameLength]) {
  static const struct {
    const char* name;
    Modifier modifier;
  } table[] = {
      {"LCTL", Modifier::leftControl}, {"RCTL", Modifier::rightControl},
      {"LFSH", Modifier::leftShift},   {"RTSH", Modifier::rightShift},
      {"LALT", Modifier::leftOption},  {"RALT", Modifier::rightOption},
      {"LWIN", Modifier::leftCommand}, {"RWIN", Modifier::rightCommand},
  };
  for (auto& entry : table) {
    if (std::strncmp(name, entry.name, XkbKeyNameLength) == 0) return entry.modifier;
  }
  return std::nullopt;
}

}  // namespace

bool X11RawKeyTap::create(TapCallback callback) {
  if (!connection_) return false;
  Display* display = connection_->display();
  int event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &xinputOpcode_, &event, &error)) return false;
  // Raw events of master devices arrive whoever holds a grab from 2.1 on;
  // 2.2 is what this process asks for everywhere.
  int major = 2, minor = 2;
  if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1))
    return false;
  int xkbOpcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
  if (!XkbQueryExtension(display, &xkbOpcode, &xkbEventBase_, &xkbError, &xkbMajor, &xkbMinor))
    return false;
  // A new keymap or new key names make the cached keymaps stale.
  XkbSelectEvents(display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbNamesNotifyMask,
                  XkbNewKeyboardNotifyMask | XkbNamesNotifyMask);

  unsigned char keyBits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(keyBits, XI_RawKeyPress);
  XISetMask(keyBits, XI_RawKeyRelease);
  unsigned char hierarchyBits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(hierarchyBits, XI_HierarchyChanged);
  XIEventMask masks[2] = {
      {XIAllMasterDevices, sizeof keyBits, keyBits},
      {XIAllDevices, sizeof hierarchyBits, hierarchyBits},
  };
  if (XISelectEvents(display, connection_->root(), masks, 2) != Success) return false;
  // The selection must have reached the server before "ready" is written: a
  // key pressed right after it would be missed otherwise.
  XSync(display, False);

  callback_ = std::move(callback);
  connection_->addHandler([this](XEvent& event) { handle(event); });
  connection_->scheduleDispatch();
  return true;
}

void X11RawKeyTap::handle(XEvent& event) {
  if (event.type == xkbEventBase_) {
    int kind = reinterpret_cast<XkbAnyEvent&>(event).xkb_type;
    if (kind == XkbNewKeyboardNotify || kind == XkbNamesNotify) keymaps_.clear();
    return;
  }
  if (event.type != GenericEvent || event.xcookie.extension != xinputOpcode_) return;
  if (!XGetEventData(connection_->display(), &event.xcookie)) return;
  switch (event.xcookie.evtype) {
    case XI_RawKeyPress:
    case XI_RawKeyRelease: {
      auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
      if (raw->detail >= 0 && raw->detail < 256) {
        if (auto modifier = keymap(raw->sourceid)[raw->detail]) {
          bool down = event.xcookie.evtype == XI_RawKeyPress;
          if (auto change = flags_.change(raw->sourceid, *modifier, down)) report(*change);
        }
      }
      break;
    }
    case XI_HierarchyChanged: {
      // A keyboard that goes away releases what it held; an id may come
      // back as another device with another keymap.
      auto* changed = static_cast<XIHierarchyEvent*>(event.xcookie.data);
      for (int i = 0; i < changed->num_info; ++i) {
        if (changed->info[i].flags & (XISlaveRemoved | XIMasterRemoved)) {
          for (auto& release : flags_.forget(changed->info[i].deviceid)) report(release);
        }
      }
      keymaps_.clear();
      break;
    }
    default:
      break;
  }
  XFreeEventData(connection_->display(), &event.xcookie);
}

const X11RawKeyTap::Keymap& X11RawKeyTap::keymap(int device) {
  auto found = keymaps_.find(device);
  if (found != keymaps_.end()) return found->second;
  Keymap& map = keymaps_[device];
  Display* display = connection_->display();
  XkbDescPtr description = XkbGetMap(display, 0, device);
  if (!description) description = XkbGetMap(display, 0, XkbUseCoreKbd);
  if (!description) return map;
  if (XkbGetNames(display, XkbKeyNamesMask, description) == Success && description->names &&
      description->names->keys) {
    for (int code = description->min_key_code; code <= description->max_key_code && code < 256;
         ++code)
      map[code] = modifierNamed(description->names->keys[code].name);
  }
  XkbFreeKeyboard(description, 0, True);
  return map;
}

void X11RawKeyTap::report(const TapEvent& event) {
  if (callback_) callback_(event);
}

}  // namespace platform::x11
