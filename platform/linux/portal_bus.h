// The session bus as the desktop portal's clients reach it: a client
// connection, and a portal interface's version asked under a deadline.
#pragma once

#include <cstdint>
#include <string>

struct sd_bus;

namespace platform::linux_desktop {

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

}  // namespace platform::linux_desktop
