// The session bus as the desktop portal's clients reach it: a client
// connection, and a portal interface's version asked under a deadline.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/main_queue.h"
#include "platform/linux/sd_bus_api.h"

struct sd_bus;

namespace platform::linux_desktop {

// The portal's well-known name, its object and its request interface.
inline constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalObject = "/org/freedesktop/portal/desktop";
inline constexpr const char* kPortalRequest = "org.freedesktop.portal.Request";

// libsystemd's entry points; only reached once the library has been loaded.
inline const SdBusApi& sd() { return *sdBus(); }
// Lets go of a slot; always nullptr, to be stored back.
inline sd_bus_slot* unref(sd_bus_slot* slot) {
  return slot ? sd().sd_bus_slot_unref(slot) : nullptr;
}

// The session bus's address by the rules sd-bus follows:
// DBUS_SESSION_BUS_ADDRESS, else the runtime folder's "bus" socket with its
// path escaped as a D-Bus address requires. Empty when neither is set.
std::string sessionBusAddress();

// A started client connection to the session bus whose method calls time out
// after the given time; nullptr when libsystemd or the bus is missing.
sd_bus* openSessionBus(uint64_t callMicroseconds);

struct PortalVersion {
  uint32_t version = 0;
  std::string owner;  // the unique name that answered; empty: no answer
};

// The "version" property of a portal interface on
// org.freedesktop.portal.Desktop. Asked asynchronously under a deadline of
// our own: sd-bus bounds a call only once the connection is up, and a bus
// that accepts the connection but never answers must not hold the tool up.
PortalVersion portalVersion(sd_bus* bus, const char* interface, uint64_t microseconds);

// Drives a client connection from the main queue: whenever the bus's
// descriptor turns readable, onReadable runs (it calls sd_bus_process), and
// the wait is armed again until stop(). The desktop portal's owner changes
// (previous and new unique name, either may be empty) reach onOwner through
// the queue, never inside sd-bus's own dispatch.
class BusPump {
 public:
  using OwnerChange = std::function<void(const std::string& before, const std::string& after)>;

  // nullptr when the bus has no descriptor. The bus must outlive the pump.
  static std::unique_ptr<BusPump> start(common::MainQueue& queue, sd_bus* bus,
                                        std::function<void()> onReadable, OwnerChange onOwner);
  ~BusPump();
  BusPump(const BusPump&) = delete;
  BusPump& operator=(const BusPump&) = delete;

  // No more waits: a connection that is gone stays gone.
  void stop();

 private:
  struct Descriptor;
  BusPump(common::MainQueue& queue, int fd, std::function<void()> onReadable, OwnerChange onOwner);
  void arm();

  common::MainQueue& queue_;
  std::unique_ptr<Descriptor> descriptor_;
  std::function<void()> onReadable_;
  OwnerChange onOwner_;
  bool stopped_ = false;
};

}  // namespace platform::linux_desktop
