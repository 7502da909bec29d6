/*
 * Opens the session bus through sd-bus, asks a portal interface for its version and lets the event
 * loop follow the connection. openSessionBus() only starts connecting; the rest happens as the bus
 * is processed, which portalVersion() does itself until a deadline and BusPump leaves to its
 * onReadable callback. The pump waits for the socket once per arm() and rearms after each callback
 * until stop().
 */
#include "platform/linux/portal_bus.h"

#include <asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "platform/linux/sd_bus_api.h"

namespace platform::linux_desktop {
namespace {

// Outside the characters a D-Bus address may carry bare, every byte is
// written as %XX, so that a runtime folder with ',', ';' or '=' in its name
// still names the socket.
std::string escapeAddressValue(const std::string& value) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Read as unsigned, so that c >> 4 stays within 0 to 15 for bytes above 0x7f. A comma, 0x2c,
  // comes out as %2c.
  for (unsigned char c : value) {
    bool bare = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                c == '-' || c == '_' || c == '/' || c == '.';
    if (bare) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string sessionBusAddress() {
  // This value is already a D-Bus address, so it is not escaped again. An empty one counts as
  // unset.
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  return "unix:path=" + escapeAddressValue(std::string(runtime) + "/bus");
}

sd_bus* openSessionBus(uint64_t callMicroseconds) {
  if (!sessionBusExpected() || !sdBus()) return nullptr;
  std::string address = sessionBusAddress();
  if (address.empty()) return nullptr;
  sd_bus* bus = nullptr;
  if (sd().sd_bus_new(&bus) < 0) return nullptr;
  // These settings must be in place before the start. As a bus client the connection sends the
  // Hello call itself. The caller owns the bus returned.
  if (sd().sd_bus_set_address(bus, address.c_str()) < 0 || sd().sd_bus_set_bus_client(bus, 1) < 0 ||
      sd().sd_bus_set_method_call_timeout(bus, callMicroseconds) < 0 ||
      sd().sd_bus_start(bus) < 0) {
    sd().sd_bus_flush_close_unref(bus);
    return nullptr;
  }
  return bus;
}

// Blocks the caller, running other handlers due on this bus meanwhile. An error reply, a timeout
// or a version that is not a uint32 gives a default PortalVersion.
PortalVersion portalVersion(sd_bus* bus, const char* interface, uint64_t microseconds) {
  struct Answer {
    bool done = false;
    PortalVersion result;
  } answer;
  sd_bus_slot* slot = nullptr;
  int r = sd().sd_bus_call_method_async(
      bus, &slot, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.DBus.Properties", "Get",
      [](sd_bus_message* m, void* data, sd_bus_error*) {
        auto* a = static_cast<Answer*>(data);
        a->done = true;
        if (sd().sd_bus_message_is_method_error(m, nullptr)) return 0;
        uint32_t version = 0;
        // The answer comes from the name's current owner; only its signals
        // count from then on.
        const char* sender = sd().sd_bus_message_get_sender(m);
        if (sd().sd_bus_message_read(m, "v", "u", &version) >= 0 && sender) {
          a->result.version = version;
          a->result.owner = sender;
        }
        return 0;
      },
      &answer, "ss", interface, "version");
  if (r < 0) return {};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
  while (!answer.done) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    r = sd().sd_bus_process(bus, nullptr);
    if (r < 0) break;
    // Above 0, sd-bus has handled something and more may be queued, so only 0 leads to a wait.
    if (r == 0 && sd().sd_bus_wait(bus, uint64_t(left.count())) < 0) break;
  }
  // The pending call points at answer on this stack; dropping its slot keeps a late reply from
  // writing there.
  if (slot) sd().sd_bus_slot_unref(slot);
  return answer.result;
}

struct BusPump::Descriptor {
  Descriptor(asio::io_context& context, int fd) : descriptor(context, fd) {}
  ~Descriptor() { descriptor.release(); }  // sd-bus owns the descriptor
  asio::posix::stream_descriptor descriptor;
};

BusPump::BusPump(common::MainQueue& queue, int fd, std::function<void()> onReadable,
                 OwnerChange onOwner)
    : queue_(queue),
      descriptor_(std::make_unique<Descriptor>(queue.context(), fd)),
      onReadable_(std::move(onReadable)),
      onOwner_(std::move(onOwner)) {}

BusPump::~BusPump() = default;

std::unique_ptr<BusPump> BusPump::start(common::MainQueue& queue, sd_bus* bus,
                                        std::function<void()> onReadable, OwnerChange onOwner) {
  int fd = sd().sd_bus_get_fd(bus);
  if (fd < 0) return nullptr;
  std::unique_ptr<BusPump> pump(new BusPump(queue, fd, std::move(onReadable), std::move(onOwner)));
  // With no slot requested, the match lives as long as the bus and holds a raw pointer to the
  // pump, so the bus must not be processed once the pump is gone.
  sd().sd_bus_add_match(
      bus, nullptr,
      "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
      "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
      "arg0='org.freedesktop.portal.Desktop'",
      [](sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<BusPump*>(data);
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (sd().sd_bus_message_read(m, "sss", &name, &before, &after) < 0) return 0;
        if (!before || !after) return 0;
        // Posted, so that onOwner runs outside sd_bus_process(), with copies because the strings
        // belong to the message. An empty before means the name had no owner, an empty after that
        // it has none now.
        self->queue_.post([onOwner = self->onOwner_, before = std::string(before),
                           after = std::string(after)] { onOwner(before, after); });
        return 0;
      },
      pump.get());
  pump->arm();
  return pump;
}

void BusPump::stop() {
  // Needed besides the cancel: a wait that has already completed still runs its handler, which
  // then sees this flag.
  stopped_ = true;
  descriptor_->descriptor.cancel();
}

void BusPump::arm() {
  // A cancelled wait (stop, or the pump destroyed) touches nothing.
  descriptor_->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                     [this](const std::error_code& error) {
                                       // The order matters: after destruction error is set, and
                                       // stopped_ is not read.
                                       if (error || stopped_) return;
                                       onReadable_();
                                       // onReadable_ may call stop(), but must not destroy the
                                       // pump, whose stopped_ is read here.
                                       if (!stopped_) arm();
                                     });
}

}  // namespace platform::linux_desktop
