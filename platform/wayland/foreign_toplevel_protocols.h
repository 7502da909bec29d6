// The protocol code that the toplevel list speaks, with every libwayland
// call going through the library loaded on demand (the generated inline
// requests included). Only the implementation includes this.
#pragma once

#include "platform/wayland/foreign_toplevel_client.h"

// clang-format off
#define wl_display_connect (::platform::wayland::waylandClient()->wl_display_connect)
#define wl_display_disconnect (::platform::wayland::waylandClient()->wl_display_disconnect)
#define wl_display_dispatch (::platform::wayland::waylandClient()->wl_display_dispatch)
#define wl_display_dispatch_pending (::platform::wayland::waylandClient()->wl_display_dispatch_pending)
#define wl_display_flush (::platform::wayland::waylandClient()->wl_display_flush)
#define wl_display_get_fd (::platform::wayland::waylandClient()->wl_display_get_fd)
#define wl_display_prepare_read (::platform::wayland::waylandClient()->wl_display_prepare_read)
#define wl_display_read_events (::platform::wayland::waylandClient()->wl_display_read_events)
#define wl_display_cancel_read (::platform::wayland::waylandClient()->wl_display_cancel_read)
#define wl_proxy_marshal_flags (::platform::wayland::waylandClient()->wl_proxy_marshal_flags)
#define wl_proxy_add_listener (::platform::wayland::waylandClient()->wl_proxy_add_listener)
#define wl_proxy_destroy (::platform::wayland::waylandClient()->wl_proxy_destroy)
#define wl_proxy_get_version (::platform::wayland::waylandClient()->wl_proxy_get_version)
#define wl_proxy_get_user_data (::platform::wayland::waylandClient()->wl_proxy_get_user_data)
#define wl_proxy_set_user_data (::platform::wayland::waylandClient()->wl_proxy_set_user_data)
// clang-format on

#include <wayland-client-protocol.h>

#include "plasma-window-management-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
