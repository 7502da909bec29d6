/*
 * Talks to a Wayland compositor through libwayland's untyped proxies, so that one set of handlers
 * serves both data-control protocols. connect() collects the announced globals, binds one manager
 * and hands back a client. Incoming events reach the static handlers of Device and Source only
 * while wait() dispatches them, so callbacks run on the thread that calls wait(),
 * dispatchAvailable(), roundtrip() or setSelection(). Requests are queued and leave with the next
 * flush. A broken connection sets lost_, which is not reset: from then on the calls that use the
 * socket return false.
 */
#include "platform/wayland/data_control.h"

#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace platform::wayland {
namespace {

// The two protocols number their requests and events alike, so one set of
// opcodes and listener tables serves both; the checks keep it honest.
static_assert(EXT_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE ==
              ZWLR_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE);
static_assert(EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE ==
              ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE);
static_assert(EXT_DATA_CONTROL_MANAGER_V1_DESTROY == ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_SET_SELECTION ==
              ZWLR_DATA_CONTROL_DEVICE_V1_SET_SELECTION);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_DESTROY == ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_SOURCE_V1_OFFER == ZWLR_DATA_CONTROL_SOURCE_V1_OFFER);
static_assert(EXT_DATA_CONTROL_SOURCE_V1_DESTROY == ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_OFFER_V1_RECEIVE == ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE);
static_assert(EXT_DATA_CONTROL_OFFER_V1_DESTROY == ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);

// The asserted equality lets the wlr numbers stand for both protocols below; a new opcode needs
// its own check first.
constexpr uint32_t kCreateSource = ZWLR_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE;
constexpr uint32_t kGetDevice = ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE;
constexpr uint32_t kManagerDestroy = ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY;
constexpr uint32_t kSetSelection = ZWLR_DATA_CONTROL_DEVICE_V1_SET_SELECTION;
constexpr uint32_t kDeviceDestroy = ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY;
constexpr uint32_t kSourceOffer = ZWLR_DATA_CONTROL_SOURCE_V1_OFFER;
constexpr uint32_t kSourceDestroy = ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY;
constexpr uint32_t kReceive = ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE;
constexpr uint32_t kOfferDestroy = ZWLR_DATA_CONTROL_OFFER_V1_DESTROY;

// Listener tables in terms of plain proxies, laid out as the generated ones.
struct DeviceListener {
  // libwayland picks the handler by the event's number, so the order of the fields is the
  // protocol's order: dataOffer is event 0, selection 1, finished 2 and primarySelection 3.
  void (*dataOffer)(void*, wl_proxy*, wl_proxy*);
  void (*selection)(void*, wl_proxy*, wl_proxy*);
  void (*finished)(void*, wl_proxy*);
  void (*primarySelection)(void*, wl_proxy*, wl_proxy*);
};
struct SourceListener {
  void (*send)(void*, wl_proxy*, const char*, int32_t);
  void (*cancelled)(void*, wl_proxy*);
};
struct OfferListener {
  void (*offer)(void*, wl_proxy*, const char*);
};
// Equal sizes show that the tables hold equally many handlers, not that they stand in the same
// order; that has to be kept by hand.
static_assert(sizeof(DeviceListener) == sizeof(zwlr_data_control_device_v1_listener));
static_assert(sizeof(DeviceListener) == sizeof(ext_data_control_device_v1_listener));
static_assert(sizeof(SourceListener) == sizeof(ext_data_control_source_v1_listener));
static_assert(sizeof(OfferListener) == sizeof(ext_data_control_offer_v1_listener));

// libwayland stores the pointer to the table instead of copying it, so a table must outlive its
// proxy. This is why the tables in this code are static.
void addListener(wl_proxy* proxy, const void* listener, void* data) {
  wl_proxy_add_listener(proxy, reinterpret_cast<void (**)(void)>(const_cast<void*>(listener)),
                        data);
}

// The destroy flag sends the request and frees the client's proxy in one step, so the proxy must
// not be used afterwards.
void destroyProxy(wl_proxy* proxy, uint32_t opcode) {
  wl_proxy_marshal_flags(proxy, opcode, nullptr, wl_proxy_get_version(proxy),
                         WL_MARSHAL_FLAG_DESTROY);
}

}  // namespace

struct DataControl::Globals {
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  // A name of 0 means that the protocol has not been announced.
  uint32_t extName = 0, extVersion = 0, wlrName = 0, wlrVersion = 0;
  wl_proxy* manager = nullptr;
  // These two follow the manager that was bound: objects made from it must be created with the
  // interfaces of the same protocol.
  const wl_interface* sourceInterface = nullptr;
  const wl_interface* deviceInterface = nullptr;
  const char* protocol = nullptr;
};

struct DataControl::Device {
  wl_proxy* proxy = nullptr;
  // Holds announced offers, whether or not a selection event has named them yet. Map nodes do not
  // move, so the Offer pointer given to onSelection survives the arrival of further offers.
  std::map<wl_proxy*, Offer> offers;
  // Either null or a key of offers; onSelectionEvent relies on this when it calls at().
  wl_proxy* current = nullptr;
  std::function<void(const Offer*)> onSelection;

  void drop(wl_proxy* offer) {
    if (!offer) return;
    offers.erase(offer);
    destroyProxy(offer, kOfferDestroy);
  }

  // The listener's data is the device, not the offer, so the entry is looked up by proxy; types
  // for an offer that is no longer in the map are ignored.
  static void onOfferType(void* data, wl_proxy* offer, const char* mimeType) {
    auto* device = static_cast<Device*>(data);
    auto found = device->offers.find(offer);
    // A list this long is no honest offer; the rest is ignored.
    if (found != device->offers.end() && found->second.mimeTypes.size() < 1024)
      found->second.mimeTypes.emplace_back(mimeType);
  }
  // The listener has to be attached here, before the next event is dispatched: the offer's types
  // follow at once, and events for a proxy without a listener are discarded.
  static void onDataOffer(void* data, wl_proxy*, wl_proxy* offer) {
    static const OfferListener listener{onOfferType};
    auto* device = static_cast<Device*>(data);
    device->offers[offer].proxy = offer;
    addListener(offer, &listener, device);
  }
  static void onSelectionEvent(void* data, wl_proxy*, wl_proxy* offer) {
    auto* device = static_cast<Device*>(data);
    // The replaced offer goes before the callback runs, so a pointer kept from the previous call
    // is already dead by then. If A is current and B is selected, A is destroyed, then B is
    // reported; with a null offer A is destroyed and nullptr is reported. The same offer named
    // again is kept.
    if (device->current != offer) device->drop(device->current);
    device->current = offer && device->offers.count(offer) ? offer : nullptr;
    if (device->onSelection)
      device->onSelection(device->current ? &device->offers.at(device->current) : nullptr);
  }
  static void onFinished(void* data, wl_proxy*) {
    // The seat is gone: as good as an empty clipboard from now on.
    auto* device = static_cast<Device*>(data);
    device->drop(device->current);
    device->current = nullptr;
    if (device->onSelection) device->onSelection(nullptr);
  }
  // A primary selection's offer arrives through onDataOffer like any other and would stay in the
  // map if it were not dropped here. The clipboard's own offer is spared.
  static void onPrimarySelection(void* data, wl_proxy*, wl_proxy* offer) {
    auto* device = static_cast<Device*>(data);
    if (offer && offer != device->current) device->drop(offer);
  }
};

struct DataControl::Source {
  wl_proxy* proxy = nullptr;
  SourceHandlers handlers;
  bool cancelled = false;

  // The descriptor belongs to this client once the event arrives. Without a handler it is closed,
  // so the reader at the other end sees the end of the data instead of waiting.
  static void onSend(void* data, wl_proxy*, const char* mimeType, int32_t fd) {
    auto* source = static_cast<Source*>(data);
    if (source->handlers.send)
      source->handlers.send(mimeType, fd);
    else
      ::close(fd);
  }
  static void onCancelled(void* data, wl_proxy*) {
    auto* source = static_cast<Source*>(data);
    // Set before the handler runs; setSelection() reads it to tell whether the new source was
    // turned down.
    source->cancelled = true;
    if (source->handlers.cancelled) source->handlers.cancelled();
  }
};

void DataControl::onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                           uint32_t version) {
  auto* globals = static_cast<Globals*>(data);
  // The managers are only noted, because the choice between them needs the complete list. The seat
  // can be bound at once, as the first one announced is taken.
  if (std::strcmp(interface, ext_data_control_manager_v1_interface.name) == 0) {
    globals->extName = name;
    globals->extVersion = version;
  } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
    globals->wlrName = name;
    globals->wlrVersion = version;
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat) {
    globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  }
}

// The listener table needs a function for this event as well; a removal changes nothing in what is
// already bound.
void DataControl::onGlobalRemove(void*, wl_registry*, uint32_t) {}

std::unique_ptr<DataControl> DataControl::connect(std::chrono::milliseconds timeout) {
  // The object owns the display from the next line on, so each early return below cleans up
  // through the destructor.
  std::unique_ptr<DataControl> control(new DataControl());
  control->display_ = wl_display_connect(nullptr);
  if (!control->display_) return nullptr;
  control->globals_ = std::make_unique<Globals>();
  auto& g = *control->globals_;
  static const wl_registry_listener registryListener{onGlobal, onGlobalRemove};
  g.registry = wl_display_get_registry(control->display_);
  wl_registry_add_listener(g.registry, &registryListener, &g);
  // The registry's announcements come before the answer to this round trip, so afterwards a
  // missing name really means not offered.
  if (!control->roundtrip(timeout)) return nullptr;
  if (!g.seat) return nullptr;
  if (g.extName != 0) {
    g.manager = static_cast<wl_proxy*>(
        wl_registry_bind(g.registry, g.extName, &ext_data_control_manager_v1_interface, 1));
    g.sourceInterface = &ext_data_control_source_v1_interface;
    g.deviceInterface = &ext_data_control_device_v1_interface;
    g.protocol = ext_data_control_manager_v1_interface.name;
  } else if (g.wlrName != 0) {
    // Version 2 adds primary-selection events, which are told apart and
    // dropped; version 1 is all that is needed.
    g.manager = static_cast<wl_proxy*>(
        wl_registry_bind(g.registry, g.wlrName, &zwlr_data_control_manager_v1_interface, 1));
    g.sourceInterface = &zwlr_data_control_source_v1_interface;
    g.deviceInterface = &zwlr_data_control_device_v1_interface;
    g.protocol = zwlr_data_control_manager_v1_interface.name;
  } else {
    return nullptr;
  }
  // Sends the bind request and waits for its outcome, so a compositor that rejects it makes
  // connect() fail here and not at first use.
  if (!control->roundtrip(timeout)) return nullptr;
  return control;
}

DataControl::~DataControl() {
  if (!display_) return;
  if (device_) {
    // Calls destroyProxy directly because drop() would erase entries from the map being walked.
    // Objects made from the manager go before the manager, and the display goes last since all
    // proxies depend on it.
    for (auto& [proxy, offer] : device_->offers) destroyProxy(proxy, kOfferDestroy);
    device_->offers.clear();
    destroyProxy(device_->proxy, kDeviceDestroy);
  }
  for (auto& source : sources_) destroyProxy(source->proxy, kSourceDestroy);
  if (globals_) {
    if (globals_->manager) destroyProxy(globals_->manager, kManagerDestroy);
    if (globals_->seat) wl_seat_destroy(globals_->seat);
    if (globals_->registry) wl_registry_destroy(globals_->registry);
  }
  wl_display_flush(display_);
  wl_display_disconnect(display_);
}

const char* DataControl::protocol() const { return globals_->protocol; }

int DataControl::fd() const { return wl_display_get_fd(display_); }

void DataControl::watchSelection(std::function<void(const Offer*)> onSelection) {
  // The device is made once; later calls only swap the callback. Setting it after the listener
  // loses nothing, because no event is dispatched until wait() runs.
  if (!device_) {
    static const DeviceListener listener{Device::onDataOffer, Device::onSelectionEvent,
                                         Device::onFinished, Device::onPrimarySelection};
    device_ = std::make_unique<Device>();
    // The nullptr after the flags holds the place of the new object's id, which libwayland fills
    // in; the seat is the second argument.
    device_->proxy =
        wl_proxy_marshal_flags(globals_->manager, kGetDevice, globals_->deviceInterface,
                               wl_proxy_get_version(globals_->manager), 0, nullptr, globals_->seat);
    addListener(device_->proxy, &listener, device_.get());
  }
  device_->onSelection = std::move(onSelection);
}

bool DataControl::receive(const Offer& offer, const std::string& mimeType, int fd) {
  // The offer's proxy must still be in the map; a request on a destroyed proxy would use freed
  // memory.
  if (lost_ || !device_ || !device_->offers.count(offer.proxy)) return false;
  wl_proxy_marshal_flags(offer.proxy, kReceive, nullptr, wl_proxy_get_version(offer.proxy), 0,
                         mimeType.c_str(), fd);
  // The request holds a copy of the descriptor until it is sent.
  return flush();
}

bool DataControl::setSelection(const std::vector<std::string>& mimeTypes, SourceHandlers handlers) {
  if (lost_) return false;
  // Setting the selection needs a device even when nobody watches; a null callback creates one
  // that reports nothing.
  if (!device_) watchSelection(nullptr);
  static const SourceListener listener{Source::onSend, Source::onCancelled};
  auto source = std::make_unique<Source>();
  source->handlers = std::move(handlers);
  source->proxy =
      wl_proxy_marshal_flags(globals_->manager, kCreateSource, globals_->sourceInterface,
                             wl_proxy_get_version(globals_->manager), 0, nullptr);
  addListener(source->proxy, &listener, source.get());
  // All types must be offered before the source is set as the selection: the protocol treats a
  // later offer as an error.
  for (const auto& mimeType : mimeTypes)
    wl_proxy_marshal_flags(source->proxy, kSourceOffer, nullptr,
                           wl_proxy_get_version(source->proxy), 0, mimeType.c_str());
  wl_proxy_marshal_flags(device_->proxy, kSetSelection, nullptr,
                         wl_proxy_get_version(device_->proxy), 0, source->proxy);
  // The source lives on the heap, so this pointer and the listener's data stay valid when sources_
  // takes ownership or grows. It stays there until the destructor, even after a cancel.
  Source* placed = source.get();
  sources_.push_back(std::move(source));
  return roundtrip(std::chrono::seconds(2)) && !placed->cancelled;
}

bool DataControl::flush() {
  if (lost_) return false;
  // EAGAIN means that the socket's buffer is full: wait up to a second for room, then send the
  // rest. Any other error, or no room in that time, counts as a lost connection.
  while (wl_display_flush(display_) < 0) {
    if (errno != EAGAIN) return !(lost_ = true);
    pollfd p{fd(), POLLOUT, 0};
    if (::poll(&p, 1, 1000) <= 0) return !(lost_ = true);
  }
  return true;
}

bool DataControl::wait(std::chrono::milliseconds timeout, std::vector<Watched>& extra) {
  if (lost_) return false;
  // Reading may be prepared only while the event queue is empty, so queued events are dispatched
  // first. After success, each path must either read or cancel, or other readers of the display
  // would be blocked.
  while (wl_display_prepare_read(display_) != 0)
    if (wl_display_dispatch_pending(display_) < 0) return !(lost_ = true);
  if (!flush()) {
    wl_display_cancel_read(display_);
    return false;
  }
  std::vector<pollfd> fds{{fd(), POLLIN, 0}};
  for (const auto& w : extra) fds.push_back({w.fd, w.events, 0});
  int ready = ::poll(fds.data(), fds.size(), timeout.count() < 0 ? -1 : int(timeout.count()));
  if (ready > 0 && fds[0].revents != 0) {
    if (wl_display_read_events(display_) < 0) return !(lost_ = true);
  } else {
    wl_display_cancel_read(display_);
  }
  // Entry 0 is the display, so extra[0] takes its result from fds[1]. On a timeout or a failed
  // poll the results are cleared.
  for (size_t i = 0; i < extra.size(); ++i) extra[i].revents = ready > 0 ? fds[i + 1].revents : 0;
  if (wl_display_dispatch_pending(display_) < 0) return !(lost_ = true);
  return true;
}

bool DataControl::dispatchAvailable() {
  std::vector<Watched> none;
  // A zero timeout makes poll return at once; queued requests are still flushed on the way.
  return wait(std::chrono::milliseconds(0), none);
}

bool DataControl::roundtrip(std::chrono::milliseconds timeout) {
  if (lost_) return false;
  bool done = false;
  static const wl_callback_listener listener{
      [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback* callback = wl_display_sync(display_);
  wl_callback_add_listener(callback, &listener, &done);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<Watched> none;
  while (!done) {
    // Rounds up so that a remainder of 0.4 ms becomes a wait of 1 ms; rounding down would give 0
    // and end the loop early.
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !wait(left, none)) break;
  }
  // An answer that comes later finds no listener.
  wl_callback_destroy(callback);
  return done;
}

}  // namespace platform::wayland
