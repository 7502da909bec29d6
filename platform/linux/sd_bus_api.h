// libsystemd's D-Bus client (sd-bus), loaded when a tool first talks to the
// session bus. Linked, the library and the libraries it pulls in cost every
// run of a one-shot tool more time in the dynamic loader than the rest of
// the program together, also in modes that never touch the bus.
#pragma once

#include <systemd/sd-bus.h>

namespace platform::linux_desktop {

// clang-format off
#define PLATFORM_SD_BUS_FUNCTIONS(X) \
  X(sd_bus_add_match) X(sd_bus_call_async) X(sd_bus_call_method_async) X(sd_bus_flush) \
  X(sd_bus_flush_close_unref) X(sd_bus_get_fd) \
  X(sd_bus_get_unique_name) X(sd_bus_match_signal) X(sd_bus_message_append) \
  X(sd_bus_message_enter_container) X(sd_bus_message_exit_container) X(sd_bus_message_get_sender) \
  X(sd_bus_message_is_method_error) X(sd_bus_message_new_method_call) X(sd_bus_message_read) \
  X(sd_bus_message_skip) X(sd_bus_message_unref) X(sd_bus_new) X(sd_bus_process) \
  X(sd_bus_set_address) X(sd_bus_set_bus_client) X(sd_bus_set_method_call_timeout) \
  X(sd_bus_slot_unref) X(sd_bus_start) X(sd_bus_wait)
// clang-format on

struct SdBusApi {
#define PLATFORM_SD_BUS_MEMBER(name) decltype(&::name) name = nullptr;
  PLATFORM_SD_BUS_FUNCTIONS(PLATFORM_SD_BUS_MEMBER)
#undef PLATFORM_SD_BUS_MEMBER
};

// The functions; nothing when the library (or one of them) is missing.
const SdBusApi* sdBus();

// Whether a session bus can be there at all, by the rules sd-bus follows to
// find it, without loading the library.
bool sessionBusExpected();

}  // namespace platform::linux_desktop
