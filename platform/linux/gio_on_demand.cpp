// The GIO functions the desktop settings reader calls, each loading GIO on
// its first call and forwarding to it. Linked into a tool that needs the
// settings in one mode only, they stand in for the libraries themselves, so
// that the tool's other modes start without loading GIO, GObject and GLib
// (about 10 shared libraries and their constructors: several milliseconds
// of every start). Without GIO at run time there is simply no GSettings
// value. A function the reader starts calling that is not here is taken
// from the real library at start-up again: slower to start, never wrong.
#include <dlfcn.h>
#include <gio/gio.h>

namespace {

void* gio() {
  static void* library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  return library;
}

template <typename F>
F* load(const char* name) {
  void* library = gio();
  return library ? reinterpret_cast<F*>(dlsym(library, name)) : nullptr;
}

// Forwards a call; fallback when GIO cannot be loaded.
#define FORWARD(name, fallback, ...)               \
  static auto* real = load<decltype(name)>(#name); \
  if (!real) return fallback;                      \
  return real(__VA_ARGS__)

}  // namespace

extern "C" {

GSettingsSchemaSource* g_settings_schema_source_get_default(void) {
  FORWARD(g_settings_schema_source_get_default, nullptr);
}

GSettingsSchema* g_settings_schema_source_lookup(GSettingsSchemaSource* source,
                                                 const gchar* schema_id, gboolean recursive) {
  FORWARD(g_settings_schema_source_lookup, nullptr, source, schema_id, recursive);
}

gboolean g_settings_schema_has_key(GSettingsSchema* schema, const gchar* name) {
  FORWARD(g_settings_schema_has_key, FALSE, schema, name);
}

void g_settings_schema_unref(GSettingsSchema* schema) {
  FORWARD(g_settings_schema_unref, void(), schema);
}

GSettings* g_settings_new_full(GSettingsSchema* schema, GSettingsBackend* backend,
                               const gchar* path) {
  FORWARD(g_settings_new_full, nullptr, schema, backend, path);
}

GVariant* g_settings_get_value(GSettings* settings, const gchar* key) {
  FORWARD(g_settings_get_value, nullptr, settings, key);
}

void g_object_unref(gpointer object) { FORWARD(g_object_unref, void(), object); }

gboolean g_variant_is_of_type(GVariant* value, const GVariantType* type) {
  FORWARD(g_variant_is_of_type, FALSE, value, type);
}

gboolean g_variant_get_boolean(GVariant* value) { FORWARD(g_variant_get_boolean, FALSE, value); }

void g_variant_unref(GVariant* value) { FORWARD(g_variant_unref, void(), value); }

gboolean g_main_context_iteration(GMainContext* context, gboolean may_block) {
  FORWARD(g_main_context_iteration, FALSE, context, may_block);
}

void g_log_set_writer_func(GLogWriterFunc func, gpointer user_data, GDestroyNotify user_data_free) {
  FORWARD(g_log_set_writer_func, void(), func, user_data, user_data_free);
}

}  // extern "C"
