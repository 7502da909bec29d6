/*
 * Looks up the sd-bus entry points at run time in one table for the whole process, and judges from
 * the environment alone whether a session bus is worth trying.
 */
#include "platform/linux/sd_bus_api.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform::linux_desktop {

const SdBusApi* sdBus() {
  // Runs once, even when threads race for the first call, so a failed load is remembered and not
  // tried again.
  static const SdBusApi* api = []() -> const SdBusApi* {
    void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static SdBusApi loaded;
    bool complete = true;
#define PLATFORM_SD_BUS_LOAD(name)                                            \
  loaded.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
  complete = complete && loaded.name;
    PLATFORM_SD_BUS_FUNCTIONS(PLATFORM_SD_BUS_LOAD)
#undef PLATFORM_SD_BUS_LOAD
    return complete ? &loaded : nullptr;
  }();
  return api;
}

bool sessionBusExpected() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // An address that is set but empty counts as unset.
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  return ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

}  // namespace platform::linux_desktop
