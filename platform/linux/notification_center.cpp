#include "platform/notification_center.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace platform {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

std::uint64_t monotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1'000u;
}

// Written by the reply handler, which runs only inside sd_bus_process on the
// asking thread, so the exchange never needs to outlive the call.
struct Exchange {
  bool answered = false;
  NotificationAuthorization status = NotificationAuthorization::notDetermined;
};

int onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto& exchange = *static_cast<Exchange*>(userdata);
  exchange.answered = true;
  // A running notification server answers; any error (no owner, a refusal,
  // the connection dropped) means notifications cannot be shown.
  exchange.status = sd_bus_message_is_method_error(reply, nullptr)
                        ? NotificationAuthorization::denied
                        : NotificationAuthorization::authorized;
  return 0;
}

}  // namespace

NotificationAuthorization notificationAuthorization(std::chrono::nanoseconds bound) noexcept {
  const auto boundMicroseconds = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(bound).count());
  const std::uint64_t deadline = monotonicMicroseconds() + boundMicroseconds;

  // A connection of our own, so that abandoning it abandons everything the
  // question left behind. The connection is driven by hand below: connecting,
  // authenticating and the call itself all count against the one deadline,
  // even on a bus daemon that has stopped answering.
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return NotificationAuthorization::notDetermined;
  sd_bus_set_method_call_timeout(bus, boundMicroseconds);

  Exchange exchange;
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_call_method_async(bus, &slot, kService, kPath, kInterface, "GetServerInformation",
                                   onReply, &exchange, "");
  while (r >= 0 && !exchange.answered) {
    const std::uint64_t now = monotonicMicroseconds();
    if (now >= deadline) break;
    r = sd_bus_process(bus, nullptr);
    if (r > 0) continue;  // more may be queued already
    if (r == 0) r = sd_bus_wait(bus, deadline - now);
    if (r == -EINTR) r = 0;
  }

  // Dropping the slot first forgets the pending call, so a reply that arrives
  // later is never dispatched; closing without flushing cannot block.
  sd_bus_slot_unref(slot);
  sd_bus_close_unref(bus);
  return exchange.answered ? exchange.status : NotificationAuthorization::notDetermined;
}

}  // namespace platform
