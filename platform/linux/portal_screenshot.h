// The screenshot portal over the D-Bus session bus (sd-bus): the frontend's
// org.freedesktop.portal.Screenshot, answered through the Request object's
// Response signal. The bus connection is served on the main queue.
#pragma once

#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "common/main_queue.h"
#include "platform/portal.h"

struct sd_bus;

namespace platform::linux_desktop {

class BusPump;

class PortalScreenshot : public ScreenshotPortal {
 public:
  explicit PortalScreenshot(common::MainQueue& queue);
  ~PortalScreenshot() override;
  PortalScreenshot(const PortalScreenshot&) = delete;
  PortalScreenshot& operator=(const PortalScreenshot&) = delete;

  bool available() override;
  std::unique_ptr<PortalRequest> screenshot(std::function<void(PortalAnswer)> onAnswer) override;

  struct Pending;

 private:
  bool probe();
  void startWatching();
  void process();
  void lostBus();   // the connection is gone: every open request fails
  void failOpen();  // answers every open request with a failure
  void answer(const std::shared_ptr<Pending>& pending, PortalAnswer answer);
  void sendClose(const std::string& handle);
  // Asks the bus for the portal again, then sends the request.
  void findPortal(const std::shared_ptr<Pending>& pending);
  void send(const std::shared_ptr<Pending>& pending);

  common::MainQueue& queue_;
  sd_bus* bus_ = nullptr;
  std::optional<bool> available_;
  std::string portal_;  // the portal's unique name (empty while it is gone): only its signals count
  std::unique_ptr<BusPump> watch_;
  std::list<std::weak_ptr<Pending>> open_;
  uint64_t requests_ = 0;
  bool lost_ = false;

  friend class PortalRequestHandle;
};

}  // namespace platform::linux_desktop
