// The global shortcut through the desktop portal's GlobalShortcuts
// interface (sd-bus): one session with one bound shortcut, whose Activated
// signal is a press. The desktop may ask the user before it answers the
// bind, so the registration's outcome comes later, on the main queue.
//
// A portal that leaves the bus takes the session with it; once a portal is
// back (it is asked again now and then, so that one started on demand comes
// back too) the shortcut is bound again. The session is closed when the
// process ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/main_queue.h"
#include "platform/hot_key.h"

struct sd_bus;
struct sd_bus_slot;
struct sd_bus_message;

namespace platform::linux_desktop {

class BusPump;

class PortalShortcuts : public HotKeys {
 public:
  explicit PortalShortcuts(common::MainQueue& queue);
  ~PortalShortcuts() override;
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  // Whether the portal's GlobalShortcuts interface answers its version on
  // the session bus within 5 s. Asked once; later calls repeat the answer.
  bool available();

  void registerHotKey(uint32_t keyCode, uint32_t modifiers, std::function<void()> onPress,
                      std::function<void(int)> onResult) override;
  // A portal can tell whether a trigger is free only by asking the user, so
  // this binds nothing: 0 where the interface exists.
  int probeHotKey(uint32_t keyCode, uint32_t modifiers) override;
  void unregisterHotKey() override;

  // What the shortcut is called in the session and shown as in the
  // desktop's dialog.
  static constexpr const char* kShortcutId = "screenshot";
  static constexpr const char* kDescription = "Take a screenshot";

  struct Call;

 private:
  enum class Phase { idle, creating, binding, bound };

  void startWatching();
  void process();
  void processSoon();
  void lostBus();
  void portalOwner(const std::string& before, const std::string& after);
  void askAgainLater();
  void askAgain();
  void start();
  void bind();
  void created(uint64_t generation, uint32_t response, std::optional<std::string> session);
  void boundAnswer(uint64_t generation, uint32_t response, bool holdsShortcut);
  void fail();
  void deliver(int status);
  void closeSession();
  void dropCall();
  bool call(sd_bus_message* message, const std::string& token, bool creating);
  std::string nextToken();

  common::MainQueue& queue_;
  sd_bus* bus_ = nullptr;
  std::optional<bool> available_;
  std::string portal_;  // the portal's unique name; empty while it is gone
  std::unique_ptr<BusPump> watch_;
  bool lost_ = false;

  std::string trigger_;
  std::function<void()> onPress_;
  std::function<void(int)> onResult_;  // until the first answer
  bool wanted_ = false;                // registered and not let go
  Phase phase_ = Phase::idle;
  uint64_t generation_ = 0;  // bumped whenever an answer in flight stops mattering
  std::string session_;      // our session's path while it is open
  std::unique_ptr<Call> call_;
  sd_bus_slot* activated_ = nullptr;
  uint64_t requests_ = 0;
  std::chrono::seconds askDelay_{1};
  common::MainQueue::Timer askTimer_, responseTimer_;
  int exitStep_ = -1;
};

}  // namespace platform::linux_desktop
