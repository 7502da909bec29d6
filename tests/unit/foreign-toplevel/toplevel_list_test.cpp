// The toplevel list against a compositor made in the test (libwayland-server
// on the other end of a socket pair): what the list makes of the events a
// compositor may send, including odd ones.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-server.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "plasma-window-management-server-protocol.h"
#include "platform/wayland/foreign_toplevel.h"
#include "wlr-foreign-toplevel-management-unstable-v1-server-protocol.h"

namespace {

using namespace std::chrono_literals;
using platform::wayland::ForeignToplevels;

// A compositor on its own thread; the test runs its steps there.
class FakeCompositor {
 public:
  // Makes both ends of the connection: fds[0] becomes the server's client, and the other end goes
  // to the client library through WAYLAND_SOCKET. The variable belongs to the whole process and is
  // used up by the first connect, so a test has one FakeCompositor at a time and opens one list on
  // it.
  FakeCompositor() {
    display_ = wl_display_create();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    client_ = wl_client_create(display_, fds[0]);
    // The client library connects to this descriptor and forgets the name.
    int clientFd = ::dup(fds[1]);  // without close-on-exec, as it expects
    ::close(fds[1]);
    ::setenv("WAYLAND_SOCKET", std::to_string(clientFd).c_str(), 1);
    // Started last, since the loop uses display_ at once. From here until the join in the
    // destructor the libwayland-server objects belong to that thread, and the test reaches them
    // through run().
    thread_ = std::thread([this] { loop(); });
  }
  // The thread has to end before the display goes, as its loop dispatches on it. It sees stop_
  // after one turn, which waits 5 ms at most for events.
  ~FakeCompositor() {
    stop_ = true;
    thread_.join();
    ::unsetenv("WAYLAND_SOCKET");
    // Clients go first: wl_display_destroy does not destroy them, and their resources would leak.
    wl_display_destroy_clients(display_);
    wl_display_destroy(display_);
  }

  // Runs the step on the compositor's thread and waits for it.
  void run(const std::function<void()>& step) {
    // Held from before the push until wait() gives it up, so the step cannot set done before the
    // wait has begun. The references captured below stay valid because run() does not return until
    // the step has finished. A step must not call run() itself: the thread would wait for its own
    // next turn.
    std::unique_lock lock(mutex_);
    bool done = false;
    steps_.push_back([&] {
      step();
      std::lock_guard inner(mutex_);
      done = true;
      doneCondition_.notify_all();
    });
    doneCondition_.wait(lock, [&] { return done; });
  }

  // An output with wl_output's own geometry and mode (no xdg-output).
  void addOutput(const std::string& name, int x, int y, int width, int height) {
    run([&] {
      // The global keeps a pointer to this map entry for bindOutput; a std::map leaves entries in
      // place when others are added, where a vector could move them.
      auto& output = outputs_[name];
      output = {this, name, x, y, width, height, nullptr, nullptr};
      output.global = wl_global_create(display_, &wl_output_interface, 4, &output, bindOutput);
    });
  }
  void removeOutput(const std::string& name) {
    run([&] {
      // The client is told that the global is gone, but the entry and its resource stay, as the
      // client still holds the bound object until it releases it.
      wl_global_destroy(outputs_[name].global);
      outputs_[name].global = nullptr;
    });
  }

  // The toplevel list, offered once the outputs are there (a client binds
  // in the order of the globals, so it has the outputs when it gets the
  // toplevels).
  void offerToplevels() {
    run([&] {
      wl_global_create(display_, &zwlr_foreign_toplevel_manager_v1_interface, 3, this, bindManager);
    });
  }

  // A new toplevel and its events; until the client has bound the list,
  // they wait and are sent when it does.
  int newToplevel() {
    // Reserves the index at once, so the test can name the toplevel in further events even while
    // its handle does not exist. The first call returns 0, the second 1.
    int id = 0;
    run([&] {
      id = int(handles_.size());
      handles_.push_back(nullptr);
    });
    toplevelStep([this, id] {
      // Id 0 lets the server allocate the new object's id, as the event and not a request
      // introduces it. The toplevel event has to go out before any other event on the handle.
      wl_resource* handle =
          wl_resource_create(client_, &zwlr_foreign_toplevel_handle_v1_interface, 3, 0);
      wl_resource_set_implementation(handle, &handleImplementation, this, nullptr);
      zwlr_foreign_toplevel_manager_v1_send_toplevel(manager_, handle);
      handles_[id] = handle;
    });
    return id;
  }
  void appId(int toplevel, std::string appId) {
    // Captured by value, here and in the other toplevel events: a deferred step runs after this
    // call has returned.
    toplevelStep([this, toplevel, appId] {
      zwlr_foreign_toplevel_handle_v1_send_app_id(handles_[toplevel], appId.c_str());
    });
  }
  // The state array as raw bytes: whatever a compositor may put there.
  void state(int toplevel, std::vector<uint8_t> bytes) {
    toplevelStep([this, toplevel, bytes] {
      wl_array array;
      wl_array_init(&array);
      // An empty vector's data() may be null, which memcpy does not allow even for zero bytes.
      if (!bytes.empty())
        std::memcpy(wl_array_add(&array, bytes.size()), bytes.data(), bytes.size());
      zwlr_foreign_toplevel_handle_v1_send_state(handles_[toplevel], &array);
      wl_array_release(&array);
    });
  }
  // Packs whole values in the machine's byte order, four bytes each, then hands them to the raw
  // overload: two states make 8 bytes.
  void state(int toplevel, const std::vector<uint32_t>& values) {
    std::vector<uint8_t> bytes(values.size() * 4);
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    state(toplevel, bytes);
  }
  void enter(int toplevel, std::string output) {
    // The output's resource is looked up when the step runs, not when it is queued. It is null
    // until the client has bound the output, so the outputs have to be offered before the
    // toplevels.
    toplevelStep([this, toplevel, output] {
      zwlr_foreign_toplevel_handle_v1_send_output_enter(handles_[toplevel],
                                                        outputs_[output].resource);
    });
  }
  // Ends a batch: the app_id, state and outputs sent before it take effect together.
  void done(int toplevel) {
    toplevelStep(
        [this, toplevel] { zwlr_foreign_toplevel_handle_v1_send_done(handles_[toplevel]); });
  }
  void closed(int toplevel) {
    toplevelStep(
        [this, toplevel] { zwlr_foreign_toplevel_handle_v1_send_closed(handles_[toplevel]); });
  }
  // KDE's window list with these windows, announced by uuid.
  struct PlasmaWindow {
    std::string uuid, appId;
    uint32_t flags;
    int x, y, width, height;
    uint32_t pid;
  };
  void offerPlasma(std::vector<PlasmaWindow> windows) {
    run([&] {
      // Stored before the global exists, because bindPlasma announces the windows from this list.
      plasmaWindows_ = std::move(windows);
      wl_global_create(display_, &org_kde_plasma_window_management_interface, 16, this, bindPlasma);
    });
  }
  // Not deferred as the toplevel events are: the client must already have fetched the window by
  // this uuid, or at() throws on the compositor's thread and ends the process.
  void plasmaState(const std::string& uuid, uint32_t flags) {
    run([&] { org_kde_plasma_window_send_state_changed(plasmaResources_.at(uuid), flags); });
  }
  void plasmaUnmapped(const std::string& uuid) {
    run([&] { org_kde_plasma_window_send_unmapped(plasmaResources_.at(uuid)); });
  }

  // Counts the destroy requests for wlroots handles and KDE windows alike. The counter is atomic,
  // so the test may read it without run(), but a request still on its way is not in it; call
  // settle() first.
  int destroyedHandles() const { return destroyed_; }

 private:
  // Passed to bindOutput as the global's data; resource stays null until the client binds.
  struct Output {
    FakeCompositor* compositor;
    std::string name;
    int x, y, width, height;
    wl_global* global;
    wl_resource* resource;
  };

  static void bindPlasma(wl_client* client, void* data, uint32_t version, uint32_t id) {
    auto* self = static_cast<FakeCompositor*>(data);
    wl_resource* management =
        wl_resource_create(client, &org_kde_plasma_window_management_interface, int(version), id);
    // The first self arrives in dispatchPlasma as its data argument, the second is the resource's
    // user data. A dispatcher takes the requests by name, so no full table of handlers is needed
    // for this large interface.
    wl_resource_set_dispatcher(management, dispatchPlasma, self, self, nullptr);
    uint32_t number = 1;
    for (const auto& window : self->plasmaWindows_) {
      // As KWin does: the old announcement to every client, by uuid too
      // from version 13.
      org_kde_plasma_window_management_send_window(management, number);
      if (version >= 13)
        org_kde_plasma_window_management_send_window_with_uuid(management, number,
                                                               window.uuid.c_str());
      ++number;
    }
  }
  // Requests of the window list and its windows, by name.
  static int dispatchPlasma(const void* data, void* target, uint32_t, const wl_message* message,
                            wl_argument* args) {
    // libwayland passes the pointer as const; the compositor behind it is not const, so casting
    // that away is allowed.
    auto* self = const_cast<FakeCompositor*>(static_cast<const FakeCompositor*>(data));
    auto* resource = static_cast<wl_resource*>(target);
    std::string name = message->name;
    if (name == "destroy") {
      self->destroyed_++;
      wl_resource_destroy(resource);
    } else if (name == "get_window_by_uuid") {
      for (const auto& window : self->plasmaWindows_) {
        // args[0] is the id the client chose for the new window object, args[1] the uuid asked
        // for. An unknown uuid gets no object and no answer.
        if (window.uuid != args[1].s) continue;
        wl_resource* w =
            wl_resource_create(wl_resource_get_client(resource), &org_kde_plasma_window_interface,
                               wl_resource_get_version(resource), args[0].n);
        // The windows share the dispatcher, so their destroy requests are counted above too.
        wl_resource_set_dispatcher(w, dispatchPlasma, self, self, nullptr);
        org_kde_plasma_window_send_app_id_changed(w, window.appId.c_str());
        org_kde_plasma_window_send_pid_changed(w, window.pid);
        org_kde_plasma_window_send_geometry(w, window.x, window.y, uint32_t(window.width),
                                            uint32_t(window.height));
        org_kde_plasma_window_send_state_changed(w, window.flags);
        // Marks the end of the first batch, so it follows the properties.
        org_kde_plasma_window_send_initial_state(w);
        self->plasmaResources_[window.uuid] = w;
      }
    } else if (name == "get_window") {
      // Counted but not answered: a client that follows the old announcement as well as the uuid
      // one shows up in the test by this number.
      self->oldStyleRequests_++;
    }
    return 0;
  }

  void toplevelStep(std::function<void()> step) {
    // Whether the list is bound is decided on the compositor's thread, where bindManager also
    // runs, so a step cannot slip between the check and the bind. Deferred steps keep their order.
    run([&] {
      if (manager_)
        step();
      else
        deferred_.push_back(step);
    });
  }

  // One turn handles the client's requests, then the test's steps, then sends the events they
  // produced. As the flush comes after the steps, run() may return shortly before its events reach
  // the client; tests therefore wait with changeSeen() rather than look at once.
  void loop() {
    wl_event_loop* events = wl_display_get_event_loop(display_);
    while (!stop_) {
      // Adding a step does not wake the event loop, so this timeout bounds how long a step waits
      // on an idle connection.
      wl_event_loop_dispatch(events, 5);
      std::vector<std::function<void()>> steps;
      {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but run without it: each step locks mutex_ again to report that
        // it is done, and would deadlock otherwise.
        steps.swap(steps_);
      }
      for (auto& step : steps) step();
      wl_display_flush_clients(display_);
    }
  }

  static void bindManager(wl_client* client, void* data, uint32_t version, uint32_t id) {
    auto* self = static_cast<FakeCompositor*>(data);
    // Set before the replay, as the deferred steps send on manager_. They are called directly, not
    // through run(), because this already is the compositor's thread.
    self->manager_ =
        wl_resource_create(client, &zwlr_foreign_toplevel_manager_v1_interface, int(version), id);
    wl_resource_set_implementation(self->manager_, &managerImplementation, self, nullptr);
    for (auto& step : self->deferred_) step();
    self->deferred_.clear();
  }
  static void bindOutput(wl_client* client, void* data, uint32_t version, uint32_t id) {
    auto* output = static_cast<Output*>(data);
    output->resource = wl_resource_create(client, &wl_output_interface, int(version), id);
    wl_resource_set_implementation(output->resource, &outputImplementation, nullptr, nullptr);
    wl_output_send_geometry(output->resource, output->x, output->y, 0, 0, 0, "", "", 0);
    wl_output_send_mode(output->resource, WL_OUTPUT_MODE_CURRENT, output->width, output->height,
                        60000);
    wl_output_send_scale(output->resource, 1);
    // The name event exists since version 4 of wl_output; sending it to an object bound at a lower
    // version would break the protocol.
    if (version >= 4) wl_output_send_name(output->resource, output->name.c_str());
    wl_output_send_done(output->resource);
  }

  static void ignore(wl_client*, wl_resource*) {}
  static void ignoreSeat(wl_client*, wl_resource*, wl_resource*) {}
  static void ignoreRectangle(wl_client*, wl_resource*, wl_resource*, int32_t, int32_t, int32_t,
                              int32_t) {}
  // After this the resource is gone while handles_ still has its old pointer, so a test must send
  // nothing more for that toplevel.
  static void destroyHandle(wl_client*, wl_resource* resource) {
    static_cast<FakeCompositor*>(wl_resource_get_user_data(resource))->destroyed_++;
    wl_resource_destroy(resource);
  }
  static void stopManager(wl_client*, wl_resource* resource) {
    zwlr_foreign_toplevel_manager_v1_send_finished(resource);
  }
  static void releaseOutput(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

  // The entries stand in the protocol's request order. ignoreSeat also serves the fullscreen
  // request, whose argument is an output: both reach the handler as a wl_resource pointer.
  static constexpr struct zwlr_foreign_toplevel_handle_v1_interface handleImplementation = {
      ignore, ignore,          ignore,        ignore,     ignoreSeat,
      ignore, ignoreRectangle, destroyHandle, ignoreSeat, ignore};
  static constexpr struct zwlr_foreign_toplevel_manager_v1_interface managerImplementation = {
      stopManager};
  static constexpr struct wl_output_interface outputImplementation = {releaseOutput};

  wl_display* display_;
  wl_client* client_;
  // Null until the client binds the list; toplevelStep() chooses by it between sending and
  // deferring.
  wl_resource* manager_ = nullptr;
  std::map<std::string, Output> outputs_;
  std::vector<wl_resource*> handles_;
  std::atomic<int> destroyed_ = 0;
  std::atomic<bool> stop_ = false;
  // Guards steps_ and the done flag of run(). The maps, handles_ and deferred_ need no lock, as
  // they are used on the compositor's thread alone while it runs.
  std::mutex mutex_;
  std::condition_variable doneCondition_;
  std::vector<std::function<void()>> steps_;
  std::vector<std::function<void()>> deferred_;  // toplevel events before the bind
  std::vector<PlasmaWindow> plasmaWindows_;
  std::map<std::string, wl_resource*> plasmaResources_;

 public:
  std::atomic<int> oldStyleRequests_ = 0;
  std::thread thread_;
};

// These are values listed one by one in the state array, not bits to be combined as the KDE flags
// are.
constexpr uint32_t activated = ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
constexpr uint32_t maximized = ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MAXIMIZED;

// Lets the list read what the compositor sent until it reports a change.
bool changeSeen(ForeignToplevels& list, common::MainQueue& queue,
                std::chrono::milliseconds timeout = 3s) {
  bool seen = false;
  list.observeChanges([&] {
    seen = true;
    queue.stop();
  });
  // If the time runs out first, the queue stops with seen still false. A false result therefore
  // takes the whole timeout, while a true one returns at the first change, with others perhaps
  // still to come.
  auto limit = queue.after(timeout, [&] { queue.stop(); });
  // A queue stopped by an earlier call would otherwise return from run() at once.
  queue.context().restart();
  queue.run();
  return seen;
}

// Runs the queue a moment, so that what the list sends in answer reaches
// the compositor.
void settle(common::MainQueue& queue) {
  queue.context().restart();
  // Many of the compositor's turns fit into this time, so a request sent at its start is also
  // handled there.
  auto stop = queue.after(100ms, [&] { queue.stop(); });
  queue.run();
}

TEST(ToplevelList, NoListOfferedIsNoList) {
  // The connection works and has an output, so what makes open() fail is the lack of both window
  // lists.
  FakeCompositor compositor;
  compositor.addOutput("OUT-1", 0, 0, 800, 600);
  EXPECT_FALSE(ForeignToplevels::open());
}

TEST(ToplevelList, TheActivatedToplevelWithItsOutputs) {
  FakeCompositor compositor;
  compositor.addOutput("OUT-1", 0, 0, 800, 600);
  compositor.addOutput("OUT-2", 800, 0, 1024, 768);
  compositor.offerToplevels();
  // Nobody has connected yet: these events wait in deferred_ and are replayed while open() binds
  // the list.
  int first = compositor.newToplevel();
  compositor.appId(first, "org.example.First");
  // Activated comes second, so reading the first state alone would miss it.
  compositor.state(first, std::vector<uint32_t>{maximized, activated});
  // Entered in the reverse of the order they were created in, so that the two orders can be told
  // apart below.
  compositor.enter(first, "OUT-2");
  compositor.enter(first, "OUT-1");
  compositor.done(first);
  int other = compositor.newToplevel();
  // Gets no state event at all and must not count as activated.
  compositor.appId(other, "other");
  compositor.done(other);

  auto list = ForeignToplevels::open();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->protocol(), ForeignToplevels::Protocol::wlroots);
  auto active = list->activated();
  ASSERT_TRUE(active);
  EXPECT_EQ(active->appId, "org.example.First");
  EXPECT_FALSE(active->pid);
  ASSERT_EQ(active->outputs.size(), 2u);
  EXPECT_EQ(active->outputs[0].name, "OUT-2") << "in the order entered";
  // Worked out from wl_output's position and current mode at scale 1: x 800, width 1024.
  ASSERT_TRUE(active->outputs[0].logical);
  EXPECT_EQ(active->outputs[0].logical->x, 800);
  EXPECT_EQ(active->outputs[0].logical->width, 1024);
  EXPECT_EQ(active->outputs[1].name, "OUT-1");
}

TEST(ToplevelList, ChangesTakeEffectAtDone) {
  FakeCompositor compositor;
  compositor.offerToplevels();
  int first = compositor.newToplevel();
  compositor.appId(first, "first");
  compositor.state(first, std::vector<uint32_t>{activated});
  compositor.done(first);
  auto list = ForeignToplevels::open();
  ASSERT_TRUE(list);
  common::MainQueue queue;
  list->attach(queue, [] { FAIL() << "connection lost"; });

  // The second is activated, the first not yet told: until the first's
  // done the first is still the activated one, and the second's app_id
  // and state wait for its own done.
  int second = compositor.newToplevel();
  compositor.appId(second, "second");
  compositor.state(second, std::vector<uint32_t>{activated});
  compositor.appId(first, "renamed");
  // No done has been sent since attach(), so the full 300 ms have to pass without a report.
  ASSERT_FALSE(changeSeen(*list, queue, 300ms));
  EXPECT_EQ(list->activated()->appId, "first");

  compositor.state(first, std::vector<uint32_t>{});
  // Applies the empty state of the first; the second has no done yet, so for now none is
  // activated.
  compositor.done(first);
  ASSERT_TRUE(changeSeen(*list, queue));
  EXPECT_FALSE(list->activated()) << "a moment with none activated";

  compositor.done(second);
  ASSERT_TRUE(changeSeen(*list, queue));
  ASSERT_TRUE(list->activated());
  EXPECT_EQ(list->activated()->appId, "second");
}

// The first array is 10 bytes: 99, which is unknown, then 2, which is activated, then two bytes
// too few for a value. The later array of two bytes holds no whole value, so it clears the
// activation.
TEST(ToplevelList, OddStateArraysAndGoneObjects) {
  FakeCompositor compositor;
  compositor.addOutput("OUT-1", 0, 0, 800, 600);
  compositor.offerToplevels();
  int toplevel = compositor.newToplevel();
  compositor.appId(toplevel, "odd");
  compositor.enter(toplevel, "OUT-1");
  // Unknown values and a ragged tail: the whole values count, the rest not.
  compositor.state(toplevel, std::vector<uint8_t>{99, 0, 0, 0, 2, 0, 0, 0, 1, 0});
  compositor.done(toplevel);
  auto list = ForeignToplevels::open();
  ASSERT_TRUE(list);
  ASSERT_TRUE(list->activated());
  EXPECT_EQ(list->activated()->outputs.size(), 1u);
  common::MainQueue queue;
  list->attach(queue, [] { FAIL() << "connection lost"; });

  // Only a ragged byte left where the activated value was: not activated.
  compositor.state(toplevel, std::vector<uint8_t>{2, 0});
  compositor.done(toplevel);
  ASSERT_TRUE(changeSeen(*list, queue));
  EXPECT_FALSE(list->activated());
  compositor.state(toplevel, std::vector<uint32_t>{activated});
  compositor.done(toplevel);
  ASSERT_TRUE(changeSeen(*list, queue));
  ASSERT_TRUE(list->activated());

  // The output goes away under the toplevel: it is on none.
  compositor.removeOutput("OUT-1");
  // Reported without a done on the toplevel, since the removal comes from the registry and not
  // from the handle.
  ASSERT_TRUE(changeSeen(*list, queue));
  ASSERT_TRUE(list->activated());
  EXPECT_TRUE(list->activated()->outputs.empty());

  // Closed: gone from the list, and its handle destroyed.
  compositor.closed(toplevel);
  ASSERT_TRUE(changeSeen(*list, queue));
  EXPECT_FALSE(list->activated());
  settle(queue);
  EXPECT_EQ(compositor.destroyedHandles(), 1);
}

TEST(ToplevelList, KdeWindowsWhereNoWlrootsListIsOffered) {
  FakeCompositor compositor;
  constexpr uint32_t active = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
  constexpr uint32_t maximizedFlag = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MAXIMIZED;
  compositor.offerPlasma(
      {{"uuid-a", "org.kde.alpha", active | maximizedFlag, 10, 20, 640, 480, 4321},
       {"uuid-b", "beta", 0, 1300, 0, 300, 200, 0}});
  auto list = ForeignToplevels::open();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->protocol(), ForeignToplevels::Protocol::plasma);
  // The compositor announced each window twice, by number and by uuid; following both would list
  // it twice.
  EXPECT_EQ(compositor.oldStyleRequests_, 0) << "one window object per window";
  auto a = list->activated();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->appId, "org.kde.alpha");
  EXPECT_EQ(a->pid, 4321);
  ASSERT_TRUE(a->geometry);
  EXPECT_EQ(a->geometry->x, 10);
  EXPECT_EQ(a->geometry->width, 640);
  // The KDE list gives the window's rectangle in place of the outputs it entered.
  EXPECT_TRUE(a->outputs.empty());

  common::MainQueue queue;
  list->attach(queue, [] { FAIL() << "connection lost"; });
  compositor.plasmaState("uuid-a", maximizedFlag);
  compositor.plasmaState("uuid-b", active);
  ASSERT_TRUE(changeSeen(*list, queue));
  // Both changes may come in one read or two.
  if (!list->activated()) {
    ASSERT_TRUE(changeSeen(*list, queue));
  }
  ASSERT_TRUE(list->activated());
  EXPECT_EQ(list->activated()->appId, "beta");
  EXPECT_FALSE(list->activated()->pid) << "pid 0 is no process";

  compositor.plasmaUnmapped("uuid-b");
  ASSERT_TRUE(changeSeen(*list, queue));
  EXPECT_FALSE(list->activated());
  settle(queue);
  // Just beta's object is destroyed; alpha is inactive but still open.
  EXPECT_EQ(compositor.destroyedHandles(), 1);
}

TEST(ToplevelList, TheWlrootsListWhereBothAreOffered) {
  FakeCompositor compositor;
  // Offered before the wlroots list, so taking whichever global comes first would pick the wrong
  // one; the differing app_ids show whose windows were read.
  compositor.offerPlasma(
      {{"uuid-a", "from-kde", ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE, 0, 0, 10, 10, 1}});
  compositor.offerToplevels();
  int toplevel = compositor.newToplevel();
  compositor.appId(toplevel, "from-wlroots");
  compositor.state(toplevel, std::vector<uint32_t>{activated});
  compositor.done(toplevel);
  auto list = ForeignToplevels::open();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->protocol(), ForeignToplevels::Protocol::wlroots);
  ASSERT_TRUE(list->activated());
  EXPECT_EQ(list->activated()->appId, "from-wlroots");
}

}  // namespace
