// libwayland-client, loaded when a tool first talks to a compositor. Linked,
// the library and libffi would be loaded by every run of the one-shot tools,
// also in X11 sessions and in modes that never ask a compositor anything.
#pragma once

#include <wayland-client-core.h>

namespace platform::wayland {

// clang-format off
#define PLATFORM_WAYLAND_FUNCTIONS(X) \
  X(wl_display_connect) X(wl_display_disconnect) X(wl_display_dispatch) \
  X(wl_display_dispatch_pending) X(wl_display_flush) X(wl_display_get_fd) \
  X(wl_display_prepare_read) X(wl_display_read_events) X(wl_display_cancel_read) \
  X(wl_proxy_marshal_flags) X(wl_proxy_add_listener) X(wl_proxy_destroy) \
  X(wl_proxy_get_version) X(wl_proxy_get_user_data) X(wl_proxy_set_user_data)
// clang-format on

struct WaylandClientApi {
#define PLATFORM_WAYLAND_MEMBER(name) decltype(&::name) name = nullptr;
  PLATFORM_WAYLAND_FUNCTIONS(PLATFORM_WAYLAND_MEMBER)
#undef PLATFORM_WAYLAND_MEMBER
};

// The functions; nothing when the library (or one of them) is missing.
const WaylandClientApi* waylandClient();

}  // namespace platform::wayland
