// A private session bus with the real portal frontend (xdg-desktop-portal)
// and the test's own back end behind it, for grab-agent's picker route.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/process.h"

namespace grabtest {

using namespace testsupport;

class PortalBus {
 public:
  enum class With { portal, busOnly };
  explicit PortalBus(With with = With::portal);
  ~PortalBus();
  PortalBus(const PortalBus&) = delete;
  PortalBus& operator=(const PortalBus&) = delete;

  // The bus's address for the tool's environment.
  std::map<std::string, std::string> env() const;
  // The back end's next line ("screenshot HANDLE interactive=...", "closed
  // HANDLE"); nothing on time-out.
  std::optional<std::string> backendLine(Millis timeout = 5000ms);
  // One answer for the oldest open request (see portal_backend.cpp).
  void answer(const std::string& line);
  // Ends the frontend as if it crashed.
  void killFrontend();

 private:
  TempDir dir_;
  std::string address_;
  std::unique_ptr<Process> bus_, backend_, frontend_;
};

}  // namespace grabtest
