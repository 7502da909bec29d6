#include "platform/linux/system_sound.h"

#include <canberra.h>
#include <dlfcn.h>

#include <thread>

namespace platform::linux_desktop {
namespace {

// Plays one theme event and keeps the context: the sound lasts until it
// ends or the process does. Every failure (no library, no theme file, no
// server) plays nothing.
void playEvent(const std::string& event) {
  void* library = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return;
  auto create = reinterpret_cast<decltype(&ca_context_create)>(dlsym(library, "ca_context_create"));
  auto properties = reinterpret_cast<decltype(&ca_context_change_props)>(
      dlsym(library, "ca_context_change_props"));
  auto play = reinterpret_cast<decltype(&ca_context_play)>(dlsym(library, "ca_context_play"));
  auto destroy =
      reinterpret_cast<decltype(&ca_context_destroy)>(dlsym(library, "ca_context_destroy"));
  if (!create || !properties || !play || !destroy) return;
  ca_context* context = nullptr;
  if (create(&context) != CA_SUCCESS) return;
  properties(context, CA_PROP_APPLICATION_NAME, "grab-agent", CA_PROP_APPLICATION_ID, "grab-agent",
             CA_PROP_CANBERRA_XDG_THEME_NAME, "freedesktop", nullptr);
  if (play(context, 0, CA_PROP_EVENT_ID, event.c_str(), nullptr) != CA_SUCCESS) destroy(context);
}

}  // namespace

uint32_t CanberraSounds::create(const std::string& event) {
  if (event.empty()) return 0;
  events_.push_back(event);
  return static_cast<uint32_t>(events_.size());
}

void CanberraSounds::play(uint32_t sound) {
  if (sound == 0 || sound > events_.size()) return;
  try {
    std::thread(playEvent, events_[sound - 1]).detach();
  } catch (const std::system_error&) {
    // No thread to be had: no sound, and nothing else changes.
  }
}

}  // namespace platform::linux_desktop
