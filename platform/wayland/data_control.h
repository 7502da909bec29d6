// A connection to the Wayland compositor for the seat's clipboard through the
// data-control protocol: ext_data_control_v1 where it is offered, else
// wlr_data_control_unstable_v1. The two have the same requests and events, so
// one client speaks both.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_proxy;
struct wl_registry;

namespace platform::wayland {

class DataControl {
 public:
  // The selection of another client: the MIME types it offers, announced
  // before the selection event that names it.
  struct Offer {
    wl_proxy* proxy = nullptr;
    std::vector<std::string> mimeTypes;
  };

  // A selection this client offers. send gets a descriptor that it owns and
  // must close; cancelled means the source was replaced and is asked no more.
  struct SourceHandlers {
    std::function<void(const std::string& mimeType, int fd)> send;
    std::function<void()> cancelled;
  };

  // Connects to the session's compositor (WAYLAND_DISPLAY) and binds the
  // data-control manager and the first seat; nothing when there is no
  // compositor, it does not answer within timeout, or it offers neither
  // protocol.
  static std::unique_ptr<DataControl> connect(
      std::chrono::milliseconds timeout = std::chrono::seconds(2));
  ~DataControl();
  DataControl(const DataControl&) = delete;
  DataControl& operator=(const DataControl&) = delete;

  // "ext_data_control_manager_v1" or "zwlr_data_control_manager_v1".
  const char* protocol() const;
  int fd() const;

  // Follows the seat's clipboard: onSelection runs for every selection event
  // with the new offer (nullptr: the clipboard is empty). The offer stays
  // valid until the next selection event. Primary-selection events are no
  // clipboard changes and are dropped.
  void watchSelection(std::function<void(const Offer*)> onSelection);
  // Asks the current offer's owner to write its data of a MIME type into fd
  // (the caller keeps its own descriptor) and sends the request at once.
  bool receive(const Offer& offer, const std::string& mimeType, int fd);

  // Offers the MIME types, in order, as the seat's clipboard. False when the
  // compositor refuses or the connection is lost.
  bool setSelection(const std::vector<std::string>& mimeTypes, SourceHandlers handlers);

  // Sends what is queued and waits until the compositor has answered every
  // request made before, dispatching the events that arrive meanwhile. False
  // when the connection is lost or no answer comes within timeout.
  bool roundtrip(std::chrono::milliseconds timeout);
  // Reads and dispatches the events waiting on the socket, without blocking.
  // False when the connection is lost.
  bool dispatchAvailable();
  // Waits for events (at most timeout, or for ever when negative) together
  // with the extra descriptors (poll events in, revents out), dispatching
  // what arrives. False when the connection is lost.
  struct Watched {
    int fd;
    short events;
    short revents = 0;
  };
  bool wait(std::chrono::milliseconds timeout, std::vector<Watched>& extra);
  bool lost() const { return lost_; }

 private:
  DataControl() = default;
  struct Globals;
  struct Device;
  struct Source;
  static void onGlobal(void* data, ::wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version);
  static void onGlobalRemove(void* data, ::wl_registry* registry, uint32_t name);
  bool flush();

  wl_display* display_ = nullptr;
  std::unique_ptr<Globals> globals_;
  std::unique_ptr<Device> device_;
  std::vector<std::unique_ptr<Source>> sources_;
  bool lost_ = false;
};

}  // namespace platform::wayland
