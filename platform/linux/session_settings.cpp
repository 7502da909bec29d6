#include "platform/linux/session_settings.h"

#include <gio/gio.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/x11/xsettings.h"

namespace platform::linux_desktop {
namespace {

// Far above any real settings property (a few kilobytes); a larger one is
// not read at all.
constexpr std::uint32_t kMaxPropertyLongs = 256 * 1024;

const char* xsettingsName(DesktopSetting key) {
  switch (key) {
    case DesktopSetting::eventSounds:
      return "Net/EnableEventSounds";
    case DesktopSetting::animations:
      return "Gtk/EnableAnimations";
  }
  return "";
}

struct SchemaKey {
  const char* schema;
  const char* key;
};

SchemaKey gsettingsName(DesktopSetting key) {
  switch (key) {
    case DesktopSetting::eventSounds:
      return {"org.gnome.desktop.sound", "event-sounds"};
    case DesktopSetting::animations:
      return {"org.gnome.desktop.interface", "enable-animations"};
  }
  return {"", ""};
}

// GLib logs warnings (such as the notice that settings are only kept in
// memory) to standard error; the tools never write there.
GLogWriterOutput dropLog(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}

void silenceGlib() {
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(dropLog, nullptr, nullptr); });
}

template <typename T>
struct FreeReply {
  void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

}  // namespace

// One GSettings object per key whose schema is installed. The object is a
// handle only: every read goes to the back end.
struct SessionSettings::Suite {
  GSettings* eventSounds = nullptr;
  GSettings* animations = nullptr;

  Suite() {
    eventSounds = open(DesktopSetting::eventSounds);
    animations = open(DesktopSetting::animations);
  }
  ~Suite() {
    if (eventSounds) g_object_unref(eventSounds);
    if (animations) g_object_unref(animations);
  }

  static GSettings* open(DesktopSetting key) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    auto [schemaId, keyName] = gsettingsName(key);
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema) return nullptr;
    GSettings* settings = nullptr;
    if (g_settings_schema_has_key(schema, keyName))
      settings = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
    return settings;
  }

  GSettings* of(DesktopSetting key) const {
    return key == DesktopSetting::eventSounds ? eventSounds : animations;
  }
};

SessionSettings::SessionSettings(platform::x11::Connection* connection) : connection_(connection) {
  if (connection_) {
    int screen = DefaultScreen(connection_->display());
    selection_ = connection_->atom("_XSETTINGS_S" + std::to_string(screen));
    property_ = connection_->atom("_XSETTINGS_SETTINGS");
  }
}

SessionSettings::SessionSettings(FollowDisplay) : follow_(true) {}

SessionSettings::~SessionSettings() {
  if (own_) xcb_disconnect(own_);
}

namespace {

xcb_atom_t internAtom(xcb_connection_t* c, const std::string& name) {
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

bool SessionSettings::reconnect() {
  if (own_) xcb_disconnect(own_);
  own_ = nullptr;
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  own_ = c;
  selection_ = internAtom(c, "_XSETTINGS_S" + std::to_string(screen));
  property_ = internAtom(c, "_XSETTINGS_SETTINGS");
  return true;
}

xcb_connection_t* SessionSettings::settingsConnection() {
  if (!follow_) return connection_ ? connection_->xcb() : nullptr;
  if ((!own_ || xcb_connection_has_error(own_)) && !reconnect()) return nullptr;
  return own_;
}

SettingValue SessionSettings::standard(DesktopSetting key) {
  xcb_connection_t* c = settingsConnection();
  if (!c) return {};
  if (auto value = readStandard(c, key)) return *value;
  // The server went away since the last read: ask the one there now.
  if (follow_ && reconnect()) return readStandard(own_, key).value_or(SettingValue{});
  return {};
}

std::optional<SettingValue> SessionSettings::readStandard(xcb_connection_t* c,
                                                          DesktopSetting key) {
  if (selection_ == XCB_ATOM_NONE || xcb_connection_has_error(c)) return std::nullopt;
  // Plain xcb with the errors taken here: a settings manager that goes away
  // between the two requests is simply no value, a lost server nothing.
  auto lost = [c]() -> std::optional<SettingValue> {
    if (xcb_connection_has_error(c)) return std::nullopt;
    return SettingValue{};
  };
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), &error));
  std::free(error);
  if (!owner || owner->owner == XCB_NONE) return lost();

  error = nullptr;
  Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
      c, xcb_get_property(c, 0, owner->owner, property_, property_, 0, kMaxPropertyLongs), &error));
  std::free(error);
  if (!property || property->type != property_ || property->format != 8 ||
      property->bytes_after != 0)
    return lost();
  auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(property.get()));
  int length = xcb_get_property_value_length(property.get());
  if (length < 0) return SettingValue{};
  auto settings = platform::x11::parseXSettings({bytes, static_cast<std::size_t>(length)});
  if (!settings) return SettingValue{};
  auto found = settings->find(xsettingsName(key));
  if (found == settings->end()) return SettingValue{};
  SettingValue value;
  if (found->second.type == platform::x11::XSetting::Type::integer) {
    value.kind = SettingValue::Kind::number;
    value.number = found->second.integer;
  } else {
    value.kind = SettingValue::Kind::other;
  }
  return value;
}

SettingValue SessionSettings::suite(DesktopSetting key) {
  // GIO is set up on first need: where XSETTINGS holds both switches (most
  // desktops) the flash never waits for it.
  if (!suite_) {
    silenceGlib();
    suite_ = std::make_unique<Suite>();
  }
  GSettings* settings = suite_->of(key);
  if (!settings) return {};
  // Back ends learn of changes through the main context (the keyfile back
  // end through a file monitor); nothing else runs it in this process.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  GVariant* stored = g_settings_get_value(settings, gsettingsName(key).key);
  SettingValue value;
  if (stored) {
    if (g_variant_is_of_type(stored, G_VARIANT_TYPE_BOOLEAN)) {
      value.kind = SettingValue::Kind::boolean;
      value.number = g_variant_get_boolean(stored) ? 1 : 0;
    } else {
      value.kind = SettingValue::Kind::other;
    }
    g_variant_unref(stored);
  }
  return value;
}

}  // namespace platform::linux_desktop
