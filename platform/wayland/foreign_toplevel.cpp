/*
 * Keeps a live copy of the compositor's toplevels and outputs over its own Wayland connection and
 * answers which toplevel is activated. open() binds the globals, prefers the wlroots manager to
 * KDE's, and makes time-bounded round trips so that the present state can arrive. The listener
 * callbacks write into one shared State: wlroots changes gather in pending fields until a done
 * event, KDE changes count at once. After attach(), the main queue calls readable(), which
 * dispatches what came, flushes the requests the callbacks made, and runs onChange at most once
 * per dispatch, if a callback set the changed flag.
 */
#include "platform/wayland/foreign_toplevel.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>

#include "platform/wayland/foreign_toplevel_protocols.h"

namespace platform::wayland {
namespace {

// The highest versions whose events this client knows.
constexpr uint32_t wlrVersion = 3;
constexpr uint32_t plasmaVersion = 16;
constexpr uint32_t outputVersion = 4;
constexpr uint32_t xdgOutputVersion = 3;
// A plasma window announced by uuid from this version on.
constexpr uint32_t plasmaUuidVersion = 13;

// An output the registry announced. Its address is the user data of its wl_output and xdg-output
// listeners, so it must not move in memory while those proxies live.
struct Output {
  // The registry's number for this global; a removal is announced by this number alone.
  uint32_t global = 0;
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  std::string name;
  // From xdg-output: the layout the compositor gives X clients too.
  std::optional<int32_t> lx, ly, lw, lh;
  // From wl_output alone, where xdg-output is missing.
  int32_t x = 0, y = 0, modeWidth = 0, modeHeight = 0, scale = 1;
  // Tells a received position of 0,0, which is valid, from no geometry event yet.
  bool positioned = false;

  // Prefers the xdg-output rectangle, once position and size have both come and the size is
  // positive. Otherwise the current mode is divided by the scale: 3840x2160 at scale 2 gives
  // 1920x1080. A scale below 1 counts as 1, which also rules out dividing by zero. With neither
  // source complete, the name goes out without a rectangle.
  OutputInfo info() const {
    OutputInfo out{name, std::nullopt};
    if (lx && ly && lw && lh && *lw > 0 && *lh > 0)
      out.logical = Rect{double(*lx), double(*ly), double(*lw), double(*lh)};
    else if (positioned && modeWidth > 0 && modeHeight > 0)
      out.logical = Rect{double(x), double(y), double(modeWidth / std::max(scale, 1)),
                         double(modeHeight / std::max(scale, 1))};
    return out;
  }
};

// A window known through one of the two protocols. The callbacks find it by its proxy pointer, and
// the one that is null never matches a live handle.
struct Toplevel {
  // One of the two, by protocol.
  zwlr_foreign_toplevel_handle_v1* wlr = nullptr;
  org_kde_plasma_window* plasma = nullptr;
  // What the last done event made current (the KDE protocol applies each
  // event at once, so there both are the same).
  std::string appId, pendingAppId;
  bool activated = false, pendingActivated = false;
  // Borrowed pointers that serve as keys for outputOf(); the proxies belong to the Output entries,
  // and registryGlobalRemove takes them out of both lists before it destroys one.
  std::vector<wl_output*> outputs, pendingOutputs;
  std::optional<pid_t> pid;
  // Filled from KDE events only, as is pid; both stay empty for wlroots toplevels.
  std::optional<Rect> geometry;
  bool mapped = true;
};

}  // namespace

// Owns the connection and every proxy made on it. Listeners hold its raw address, so it lives
// behind a unique_ptr and stays put when the ownership passes from open() to the ForeignToplevels
// object.
struct ForeignToplevels::State {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  zwlr_foreign_toplevel_manager_v1* wlr = nullptr;
  org_kde_plasma_window_management* plasma = nullptr;
  // The version actually bound, not the one offered; it decides which of the two window
  // announcements is followed.
  uint32_t plasmaBound = 0;
  zxdg_output_manager_v1* xdgManager = nullptr;
  // A list, because adding or erasing other elements leaves the address of an Output unchanged,
  // and the listeners keep that address.
  std::list<Output> outputs;
  std::list<Toplevel> toplevels;
  std::function<void()> onChange;
  std::function<void()> onLost;
  common::MainQueue* queue = nullptr;
  // Set by callbacks whose event can alter the answer about activation; readable() clears it and
  // turns it into one onChange call.
  bool changed = false;
  bool lost = false;

  // Also cleans up after an open() that gave up halfway, hence the null checks. The display goes
  // last, since proxies must be destroyed before their connection is closed.
  ~State() {
    for (auto& t : toplevels) {
      if (t.wlr) zwlr_foreign_toplevel_handle_v1_destroy(t.wlr);
      if (t.plasma) org_kde_plasma_window_destroy(t.plasma);
    }
    for (auto& o : outputs) {
      if (o.xdg) zxdg_output_v1_destroy(o.xdg);
      if (o.output) wl_output_destroy(o.output);
    }
    if (xdgManager) zxdg_output_manager_v1_destroy(xdgManager);
    if (wlr) zwlr_foreign_toplevel_manager_v1_destroy(wlr);
    if (plasma) org_kde_plasma_window_management_destroy(plasma);
    if (registry) wl_registry_destroy(registry);
    if (display) wl_display_disconnect(display);
  }

  // Null when the proxy belongs to no output in the list.
  Output* outputOf(wl_output* output) {
    for (auto& o : outputs)
      if (o.output == output) return &o;
    return nullptr;
  }
  // Matches by address, because the callers have already set the proxy pointer in the entry to
  // null. The pointer passed in dangles afterwards. Counts as a change, since the activated
  // toplevel may be the one that went.
  void forget(Toplevel* toplevel) {
    toplevels.remove_if([&](const Toplevel& t) { return &t == toplevel; });
    changed = true;
  }
  void addOutput(uint32_t global, uint32_t version);
  void addXdgOutput(Output& output);
  void addWlrToplevel(zwlr_foreign_toplevel_handle_v1* handle);
  void addPlasmaWindow(org_kde_plasma_window* window);
};

namespace {

using State = ForeignToplevels::State;

// ---- outputs ----

void outputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                    const char*, const char*, int32_t) {
  auto* o = static_cast<Output*>(data);
  o->x = x;
  o->y = y;
  o->positioned = true;
}
void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  // An output may announce several modes; only the one in use gives its size.
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  auto* o = static_cast<Output*>(data);
  o->modeWidth = width;
  o->modeHeight = height;
}
// libwayland aborts when an event arrives whose listener entry is null, so events of no interest
// get empty handlers too. Output values take effect as each event comes, so there is nothing to
// commit here.
void outputDone(void*, wl_output*) {}
void outputScale(void* data, wl_output*, int32_t factor) {
  static_cast<Output*>(data)->scale = factor;
}
void outputName(void* data, wl_output*, const char* name) {
  auto* o = static_cast<Output*>(data);
  // Fills in a name only where none is known, while xdgName overwrites. The xdg-output name
  // therefore wins in whichever order the two events come.
  if (o->name.empty() && name) o->name = name;
}
void outputDescription(void*, wl_output*, const char*) {}
const wl_output_listener outputListener = {outputGeometry, outputMode, outputDone,
                                           outputScale,    outputName, outputDescription};

// Stored apart from the wl_output position, so neither source overwrites the other and info() can
// choose between them.
void xdgPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  auto* o = static_cast<Output*>(data);
  o->lx = x;
  o->ly = y;
}
void xdgSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
  auto* o = static_cast<Output*>(data);
  o->lw = width;
  o->lh = height;
}
void xdgDone(void*, zxdg_output_v1*) {}
// X clients of the compositor see its outputs under these names.
void xdgName(void* data, zxdg_output_v1*, const char* name) {
  if (name) static_cast<Output*>(data)->name = name;
}
void xdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener xdgOutputListener = {xdgPosition, xdgSize, xdgDone, xdgName,
                                                   xdgDescription};

// ---- wlroots toplevels ----

struct WlrData {
  State* state;
  Toplevel* toplevel;
};

// Null for a handle that is not in the list, which the callbacks treat as an event to ignore. The
// search goes by handle because the listener data is the State, which the callbacks also need for
// the changed flag.
Toplevel* wlrToplevel(State* state, zwlr_foreign_toplevel_handle_v1* handle) {
  for (auto& t : state->toplevels)
    if (t.wlr == handle) return &t;
  return nullptr;
}

void wlrTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
void wlrAppId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId) {
  if (auto* t = wlrToplevel(static_cast<State*>(data), handle))
    t->pendingAppId = appId ? appId : "";
}
void wlrOutputEnter(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_output* output) {
  // The output can be null: libwayland passes null for an object that the client has already
  // destroyed. An output entered twice is kept once, at its first place.
  auto* t = wlrToplevel(static_cast<State*>(data), handle);
  if (t && output &&
      std::find(t->pendingOutputs.begin(), t->pendingOutputs.end(), output) ==
          t->pendingOutputs.end())
    t->pendingOutputs.push_back(output);
}
void wlrOutputLeave(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_output* output) {
  if (auto* t = wlrToplevel(static_cast<State*>(data), handle))
    std::erase(t->pendingOutputs, output);
}
void wlrState(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
  auto* t = wlrToplevel(static_cast<State*>(data), handle);
  if (!t) return;
  // Each state event carries the full set of states, so an array without the activated value means
  // that the toplevel is no longer activated.
  t->pendingActivated = false;
  // An array of 32-bit values; a ragged tail is ignored.
  size_t count = states ? states->size / sizeof(uint32_t) : 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t value;
    // Copied out rather than read through a cast pointer, which avoids any assumption about the
    // alignment of the array's bytes.
    std::memcpy(&value, static_cast<const char*>(states->data) + i * sizeof(uint32_t),
                sizeof value);
    if (value == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) t->pendingActivated = true;
  }
}
void wlrDone(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
  auto* state = static_cast<State*>(data);
  auto* t = wlrToplevel(state, handle);
  if (!t) return;
  // Copies, not moves: enter and leave events are differences against the pending list. After
  // enter A, done, enter B, done, the outputs must be A and B; a moved-from list would have lost
  // A.
  t->appId = t->pendingAppId;
  t->activated = t->pendingActivated;
  t->outputs = t->pendingOutputs;
  state->changed = true;
}
void wlrClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
  auto* state = static_cast<State*>(data);
  auto* t = wlrToplevel(state, handle);
  // Destroyed even when no entry matches, as the compositor sends nothing more for a closed handle
  // and the proxy would leak. The entry's pointer is then cleared so that ~State could not destroy
  // it again.
  zwlr_foreign_toplevel_handle_v1_destroy(handle);
  if (t) {
    t->wlr = nullptr;
    state->forget(t);
  }
}
void wlrParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
const zwlr_foreign_toplevel_handle_v1_listener wlrToplevelListener = {
    wlrTitle, wlrAppId, wlrOutputEnter, wlrOutputLeave, wlrState, wlrDone, wlrClosed, wlrParent};

void wlrNewToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                    zwlr_foreign_toplevel_handle_v1* handle) {
  static_cast<State*>(data)->addWlrToplevel(handle);
}
// Drops only the manager, so no new toplevels are announced. Those already listed have handles of
// their own and stay until their closed events.
void wlrFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
  auto* state = static_cast<State*>(data);
  zwlr_foreign_toplevel_manager_v1_destroy(manager);
  state->wlr = nullptr;
}
const zwlr_foreign_toplevel_manager_v1_listener wlrManagerListener = {wlrNewToplevel, wlrFinished};

// ---- KDE Plasma windows ----

Toplevel* plasmaToplevel(State* state, org_kde_plasma_window* window) {
  for (auto& t : state->toplevels)
    if (t.plasma == window) return &t;
  return nullptr;
}

void plasmaTitle(void*, org_kde_plasma_window*, const char*) {}
void plasmaAppId(void* data, org_kde_plasma_window* window, const char* appId) {
  auto* state = static_cast<State*>(data);
  if (auto* t = plasmaToplevel(state, window)) {
    t->appId = t->pendingAppId = appId ? appId : "";
    state->changed = true;
  }
}
void plasmaState(void* data, org_kde_plasma_window* window, uint32_t flags) {
  auto* state = static_cast<State*>(data);
  if (auto* t = plasmaToplevel(state, window)) {
    // The flags are a complete bit set, so a missing active bit deactivates the window. A switch
    // between windows can come as two events, and between them none or two may be marked active.
    t->activated = t->pendingActivated =
        (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0;
    state->changed = true;
  }
}
void plasmaDesktop(void*, org_kde_plasma_window*, int32_t) {}
void plasmaIconName(void*, org_kde_plasma_window*, const char*) {}
void plasmaUnmapped(void* data, org_kde_plasma_window* window) {
  auto* state = static_cast<State*>(data);
  auto* t = plasmaToplevel(state, window);
  org_kde_plasma_window_destroy(window);
  if (t) {
    t->plasma = nullptr;
    state->forget(t);
  }
}
void plasmaInitialState(void*, org_kde_plasma_window*) {}
void plasmaParent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
// Does not mark a change: activated() reads the newest geometry when asked, but a window that
// merely moves does not run onChange.
void plasmaGeometry(void* data, org_kde_plasma_window* window, int32_t x, int32_t y, uint32_t width,
                    uint32_t height) {
  if (auto* t = plasmaToplevel(static_cast<State*>(data), window))
    t->geometry = Rect{double(x), double(y), double(width), double(height)};
}
void plasmaIconChanged(void*, org_kde_plasma_window*) {}
void plasmaPid(void* data, org_kde_plasma_window* window, uint32_t pid) {
  // Zero and values beyond a signed 32-bit pid are dropped and leave the pid as it was;
  // 4294967295, for example, would otherwise turn into -1.
  if (auto* t = plasmaToplevel(static_cast<State*>(data), window))
    if (pid > 0 && pid <= 0x7fffffff) t->pid = static_cast<pid_t>(pid);
}
void plasmaDesktopEntered(void*, org_kde_plasma_window*, const char*) {}
void plasmaDesktopLeft(void*, org_kde_plasma_window*, const char*) {}
void plasmaMenu(void*, org_kde_plasma_window*, const char*, const char*) {}
void plasmaActivityEntered(void*, org_kde_plasma_window*, const char*) {}
void plasmaActivityLeft(void*, org_kde_plasma_window*, const char*) {}
void plasmaResourceName(void*, org_kde_plasma_window*, const char*) {}
const org_kde_plasma_window_listener plasmaWindowListener = {
    plasmaTitle,        plasmaAppId,       plasmaState,
    plasmaDesktop,      plasmaIconName,    plasmaUnmapped,
    plasmaInitialState, plasmaParent,      plasmaGeometry,
    plasmaIconChanged,  plasmaPid,         plasmaDesktopEntered,
    plasmaDesktopLeft,  plasmaMenu,        plasmaActivityEntered,
    plasmaActivityLeft, plasmaResourceName};

void plasmaShowDesktop(void*, org_kde_plasma_window_management*, uint32_t) {}
// Compares the bound version: a compositor offering 12 is followed here by id, one offering 20 is
// bound at 16 and followed by uuid. Listening to both would list each window twice.
void plasmaWindow(void* data, org_kde_plasma_window_management* management, uint32_t id) {
  auto* state = static_cast<State*>(data);
  // Newer compositors announce each window by uuid as well; one object each.
  if (state->plasmaBound >= plasmaUuidVersion) return;
  state->addPlasmaWindow(org_kde_plasma_window_management_get_window(management, id));
}
void plasmaStacking(void*, org_kde_plasma_window_management*, wl_array*) {}
void plasmaStackingUuid(void*, org_kde_plasma_window_management*, const char*) {}
void plasmaWindowUuid(void* data, org_kde_plasma_window_management* management, uint32_t,
                      const char* uuid) {
  auto* state = static_cast<State*>(data);
  if (!uuid) return;
  state->addPlasmaWindow(org_kde_plasma_window_management_get_window_by_uuid(management, uuid));
}
const org_kde_plasma_window_management_listener plasmaManagementListener = {
    plasmaShowDesktop, plasmaWindow, plasmaStacking, plasmaStackingUuid, plasmaWindowUuid};

// ---- registry ----

void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                    uint32_t version) {
  auto* state = static_cast<State*>(data);
  std::string_view which = interface ? interface : "";
  if (which == zwlr_foreign_toplevel_manager_v1_interface.name && !state->wlr) {
    state->wlr = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface,
                         std::min(version, wlrVersion)));
    // Listened to from the bind on: the toplevels are announced right away.
    zwlr_foreign_toplevel_manager_v1_add_listener(state->wlr, &wlrManagerListener, state);
  } else if (which == org_kde_plasma_window_management_interface.name && !state->plasma) {
    state->plasmaBound = std::min(version, plasmaVersion);
    state->plasma = static_cast<org_kde_plasma_window_management*>(wl_registry_bind(
        registry, name, &org_kde_plasma_window_management_interface, state->plasmaBound));
    org_kde_plasma_window_management_add_listener(state->plasma, &plasmaManagementListener, state);
  } else if (which == wl_output_interface.name) {
    state->addOutput(name, version);
  } else if (which == zxdg_output_manager_v1_interface.name && !state->xdgManager) {
    state->xdgManager = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
        registry, name, &zxdg_output_manager_v1_interface, std::min(version, xdgOutputVersion)));
    // Globals come in no fixed order. Outputs announced before this manager get their xdg-output
    // here, later ones in addOutput().
    for (auto& o : state->outputs) state->addXdgOutput(o);
  }
}

void registryGlobalRemove(void* data, wl_registry*, uint32_t name) {
  auto* state = static_cast<State*>(data);
  // The number may belong to some other kind of global; then nothing matches and nothing happens.
  for (auto it = state->outputs.begin(); it != state->outputs.end(); ++it) {
    if (it->global != name) continue;
    // Done before the proxy is destroyed: a later proxy could get the same address, and a stale
    // pointer would then pass for the new output.
    for (auto& t : state->toplevels) {
      std::erase(t.outputs, it->output);
      std::erase(t.pendingOutputs, it->output);
    }
    if (it->xdg) zxdg_output_v1_destroy(it->xdg);
    wl_output_destroy(it->output);
    state->outputs.erase(it);
    state->changed = true;
    // The erase has invalidated the iterator, so the loop must not go on.
    return;
  }
}
const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};

// A compositor that stops answering must not hold the tool forever: each
// round trip of the start has this long.
constexpr auto roundTripLimit = std::chrono::seconds(2);

void syncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener syncListener = {syncDone};

// wl_display_roundtrip with a time bound; false on an error or time-out.
bool roundTrip(wl_display* display) {
  bool done = false;
  // The compositor answers a sync after it has handled the requests sent before it, so once done
  // is set, the events those requests caused directly have been dispatched as well.
  wl_callback* callback = wl_display_sync(display);
  if (!callback) return false;
  wl_callback_add_listener(callback, &syncListener, &done);
  // One deadline for the whole wait; a compositor that keeps sending other events does not extend
  // it.
  const auto deadline = std::chrono::steady_clock::now() + roundTripLimit;
  bool ok = true;
  while (ok && !done) {
    if (wl_display_dispatch_pending(display) < 0) {
      ok = false;
      break;
    }
    if (done) break;
    if (wl_display_prepare_read(display) != 0) continue;  // more queued: dispatch them
    // A full socket buffer (EAGAIN) is no failure, the wait goes on. After a successful
    // prepare_read, each path must either read or cancel, otherwise a later read on this display
    // could hang.
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      ok = false;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    int ready = left.count() > 0 ? ::poll(&fd, 1, int(left.count())) : 0;
    if (ready > 0) {
      if (wl_display_read_events(display) < 0) ok = false;
    } else {
      wl_display_cancel_read(display);
      // A signal only restarts the loop with the time that is left. When no time is left, poll is
      // skipped and ready is 0, which ends the wait as a time-out.
      if (ready == 0 || errno != EINTR) ok = false;
    }
  }
  if (ok && wl_display_dispatch_pending(display) < 0) ok = false;
  // Must go before the return: its listener writes to the local done, which is gone afterwards.
  wl_callback_destroy(callback);
  return ok && done;
}

}  // namespace

void State::addOutput(uint32_t global, uint32_t version) {
  auto& o = outputs.emplace_back();
  o.global = global;
  o.output = static_cast<wl_output*>(
      wl_registry_bind(registry, global, &wl_output_interface, std::min(version, outputVersion)));
  // Takes the address of the element inside the list, not of a copy.
  wl_output_add_listener(o.output, &outputListener, &o);
  if (xdgManager) addXdgOutput(o);
}

void State::addXdgOutput(Output& output) {
  // Keeps one xdg-output per output; a second would replace the stored pointer and leak the first.
  if (output.xdg) return;
  output.xdg = zxdg_output_manager_v1_get_xdg_output(xdgManager, output.output);
  zxdg_output_v1_add_listener(output.xdg, &xdgOutputListener, &output);
}

void State::addWlrToplevel(zwlr_foreign_toplevel_handle_v1* handle) {
  auto& t = toplevels.emplace_back();
  t.wlr = handle;
  // The listener has to be set before control returns to the dispatch, because the events
  // describing the toplevel follow its announcement directly. The entry counts as not activated
  // until its first done event.
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &wlrToplevelListener, this);
}

void State::addPlasmaWindow(org_kde_plasma_window* window) {
  auto& t = toplevels.emplace_back();
  t.plasma = window;
  org_kde_plasma_window_add_listener(window, &plasmaWindowListener, this);
}

// Returns null on each failure, and the State's destructor then frees what was made so far. With
// four round trips of up to two seconds each, a slow compositor can hold the caller for about
// eight seconds.
std::unique_ptr<ForeignToplevels> ForeignToplevels::open() {
  if (!waylandClient()) return nullptr;
  auto state = std::make_unique<State>();
  state->display = wl_display_connect(nullptr);
  if (!state->display) return nullptr;
  state->registry = wl_display_get_registry(state->display);
  wl_registry_add_listener(state->registry, &registryListener, state.get());
  if (!roundTrip(state->display)) return nullptr;
  // The wlroots protocol where both are offered: its activation and outputs
  // are the ones this client needs.
  if (state->wlr && state->plasma) {
    // From here on a non-null plasma pointer means that KDE's protocol is the one in use, which
    // protocol() relies on. Windows already listed through it go too, so that the list holds one
    // protocol's toplevels.
    org_kde_plasma_window_management_destroy(state->plasma);
    state->plasma = nullptr;
    state->toplevels.remove_if([](Toplevel& t) {
      if (t.plasma) org_kde_plasma_window_destroy(t.plasma);
      return t.plasma != nullptr;
    });
  }
  if (!state->wlr && !state->plasma) return nullptr;
  // The toplevels and outputs as they are now: announced in the first
  // round trip, their state (and KDE's window objects) in the next ones.
  for (int i = 0; i < 3; ++i)
    if (!roundTrip(state->display)) return nullptr;
  // The initial state is not reported as a change; a caller asks activated() for it.
  state->changed = false;
  // Uses new because the constructor is private and make_unique could not reach it.
  return std::unique_ptr<ForeignToplevels>(new ForeignToplevels(std::move(state)));
}

ForeignToplevels::ForeignToplevels(std::unique_ptr<State> state) : state_(std::move(state)) {}
ForeignToplevels::~ForeignToplevels() = default;

ForeignToplevels::Protocol ForeignToplevels::protocol() const {
  // Tests plasma rather than wlr, so the answer remains wlroots after wlrFinished has cleared the
  // wlr pointer.
  return state_->plasma ? Protocol::plasma : Protocol::wlroots;
}

// The first activated entry in order of announcement wins. The result is a copy and stays valid
// when later events change or remove the toplevel; outputs no longer known are left out.
std::optional<ToplevelInfo> ForeignToplevels::activated() {
  for (const auto& t : state_->toplevels) {
    if (!t.activated) continue;
    ToplevelInfo info;
    info.appId = t.appId;
    info.pid = t.pid;
    info.geometry = t.geometry;
    for (auto* output : t.outputs)
      if (auto* o = state_->outputOf(output)) info.outputs.push_back(o->info());
    return info;
  }
  return std::nullopt;
}

void ForeignToplevels::observeChanges(std::function<void()> onChange) {
  // Holds a single callback: a second call replaces the first, and an empty function turns the
  // notice off.
  state_->onChange = std::move(onChange);
}

void ForeignToplevels::attach(common::MainQueue& queue, std::function<void()> onLost) {
  state_->queue = &queue;
  state_->onLost = std::move(onLost);
  // Sends requests still buffered from open(); unsent, they would get no answer, and the queue
  // might wait for events that never come.
  wl_display_flush(state_->display);
  // The callback keeps a bare this, so the object must stay alive for as long as the queue can
  // call it.
  queue.onReadable(wl_display_get_fd(state_->display), [this] { readable(); });
}

void ForeignToplevels::readable() {
  // After a loss the descriptor may go on being readable; this keeps onLost to a single run.
  if (state_->lost) return;
  // Readable: the read in dispatch does not block.
  if (wl_display_dispatch(state_->display) < 0) {
    state_->lost = true;
    if (state_->onLost) state_->onLost();
    return;
  }
  // Callbacks may have bound globals or asked for window objects during the dispatch; those
  // requests wait in the buffer until this flush.
  wl_display_flush(state_->display);
  if (state_->changed) {
    // Cleared before the call, so a change recorded while onChange runs is kept for the next time.
    // App id and activation arriving in one dispatch lead to one call.
    state_->changed = false;
    if (state_->onChange) state_->onChange();
  }
}

}  // namespace platform::wayland
