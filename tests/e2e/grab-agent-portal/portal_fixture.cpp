#include "tests/e2e/grab-agent-portal/portal_fixture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

namespace grabtest {
namespace {

// A session bus that activates nothing: only what the test starts is there.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

constexpr const char* kBackendName = "org.freedesktop.impl.portal.desktop.grabtest";

}  // namespace

PortalBus::PortalBus(With with) {
  std::ofstream(dir_.file("bus.conf")) << kBusConfig;
  bus_ = std::make_unique<Process>(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + dir_.file("bus.conf"),
                               "--nofork", "--print-address=1"});
  auto address = bus_->readLine(10000ms);
  if (!address) throw std::runtime_error("dbus-daemon did not start");
  address_ = *address;
  if (with == With::busOnly) return;

  ::mkdir(dir_.file("portals").c_str(), 0700);
  std::ofstream(dir_.file("portals/grabtest.portal"))
      << "[portal]\nDBusName=" << kBackendName
      << "\nInterfaces=org.freedesktop.impl.portal.Screenshot;"
         "org.freedesktop.impl.portal.Access;\nUseIn=grabtest\n";
  backend_ =
      std::make_unique<Process>(std::vector<std::string>{PORTAL_BACKEND, kBackendName}, env());
  if (backend_->readLine(10000ms) != "ready") throw std::runtime_error("back end did not start");
  auto frontendEnv = env();
  frontendEnv["XDG_CURRENT_DESKTOP"] = "grabtest";
  frontendEnv["XDG_DESKTOP_PORTAL_DIR"] = dir_.file("portals");
  frontendEnv["GIO_USE_VFS"] = "local";
  frontend_ = std::make_unique<Process>(std::vector<std::string>{"/usr/libexec/xdg-desktop-portal"},
                                        frontendEnv);
  // Ready once the Screenshot interface answers.
  bool ready = eventually(
      [&] {
        return run({"/usr/bin/dbus-send", "--bus=" + address_, "--print-reply",
                    "--dest=org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                    "org.freedesktop.DBus.Properties.Get",
                    "string:org.freedesktop.portal.Screenshot", "string:version"},
                   {}, "", 2000ms)
                   .status == 0;
      },
      15000ms);
  if (!ready) throw std::runtime_error("portal frontend did not start");
}

PortalBus::~PortalBus() {
  frontend_.reset();
  backend_.reset();
  bus_.reset();
}

std::map<std::string, std::string> PortalBus::env() const {
  return {{"DBUS_SESSION_BUS_ADDRESS", address_}};
}

std::optional<std::string> PortalBus::backendLine(Millis timeout) {
  return backend_->readLine(timeout);
}

void PortalBus::answer(const std::string& line) { backend_->write(line + "\n"); }

void PortalBus::killFrontend() {
  frontend_->signal(SIGKILL);
  frontend_->wait();
}

}  // namespace grabtest
