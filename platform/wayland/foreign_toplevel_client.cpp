#include "platform/wayland/foreign_toplevel_client.h"

#include <dlfcn.h>

namespace platform::wayland {

const WaylandClientApi* waylandClient() {
  static const WaylandClientApi* api = []() -> const WaylandClientApi* {
    void* library = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static WaylandClientApi loaded;
    bool complete = true;
#define PLATFORM_WAYLAND_LOAD(name)                                           \
  loaded.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
  complete = complete && loaded.name;
    PLATFORM_WAYLAND_FUNCTIONS(PLATFORM_WAYLAND_LOAD)
#undef PLATFORM_WAYLAND_LOAD
    return complete ? &loaded : nullptr;
  }();
  return api;
}

}  // namespace platform::wayland
