/*
 * Builds a private desktop portal out of real processes for each test. PortalBus starts a bus
 * daemon, then the test's own back end, then the real frontend, waiting for each to answer before
 * going on; how far it gets depends on the With value. SwaySession adds a headless sway, PipeWire
 * and the wlroots back end, which joins the bus of an existing PortalBus. The processes find each
 * other through the addresses and folders that the env() methods return. Each start that times out
 * throws, and both destructors stop the processes in reverse order.
 */
#include "tests/e2e/grab-agent-portal/portal_fixture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "tests/e2e/grab-agent/agent_fixture.h"

namespace grabtest {
namespace {

// A session bus that activates nothing: only what the test starts is there.
// Its socket is a file in the fixture's folder, so that a runtime folder's
// "bus" can link to it.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

constexpr const char* kBackendName = "org.freedesktop.impl.portal.desktop.grabtest";
constexpr const char* kWlrPortal = "/usr/share/xdg-desktop-portal/portals/wlr.portal";
constexpr const char* kWlrBackend = "/usr/libexec/xdg-desktop-portal-wlr";

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

// The order matters: the bus configuration must be complete before the daemon reads it, and the
// portal descriptions must exist before a frontend looks for them.
PortalBus::PortalBus(With with) {
  std::string config = kBusConfig;
  config.replace(config.find("@DIR@"), 5, dir_.path());
  // Here the bus itself launches the frontend when its name is first called. Its settings go into
  // the Exec line through env, since the frontend is then not a child of this fixture.
  if (with == With::onDemand) {
    ::mkdir(dir_.file("services").c_str(), 0700);
    std::ofstream(dir_.file("services/org.freedesktop.portal.Desktop.service"))
        << "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=/usr/bin/env "
           "XDG_CURRENT_DESKTOP=grabtest XDG_DESKTOP_PORTAL_DIR="
        << dir_.file("portals") << " GIO_USE_VFS=local /usr/libexec/xdg-desktop-portal\n";
    config.insert(config.find("  <policy"),
                  "  <servicedir>" + dir_.file("services") + "</servicedir>\n");
  }
  std::ofstream(dir_.file("bus.conf")) << config;
  bus_ = std::make_unique<Process>(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + dir_.file("bus.conf"),
                               "--nofork", "--print-address=1"});
  // The daemon prints its address on descriptor 1, so this both learns the address and waits for
  // the daemon.
  auto address = bus_->readLine(10000ms);
  if (!address) throw std::runtime_error("dbus-daemon did not start");
  address_ = *address;
  // From here on backend_ and frontend_ stay empty for a bare bus.
  if (with == With::busOnly) return;

  ::mkdir(dir_.file("portals").c_str(), 0700);
  // The same name goes into UseIn below and into the frontend's XDG_CURRENT_DESKTOP, which is how
  // the frontend matches a back end to the desktop.
  const std::string desktop = with == With::wlr ? "sway" : "grabtest";
  // The back end program always exports all its interfaces; this list decides which of them the
  // frontend uses. With wlr it offers only Access, leaving screenshots to the wlroots back end.
  std::ofstream(dir_.file("portals/grabtest.portal"))
      << "[portal]\nDBusName=" << kBackendName
      << "\nInterfaces=" << (with == With::wlr ? "" : "org.freedesktop.impl.portal.Screenshot;")
      << (with == With::shortcuts ? "org.freedesktop.impl.portal.GlobalShortcuts;" : "")
      << "org.freedesktop.impl.portal.Access;\nUseIn=" << desktop << "\n";
  // Copied because XDG_DESKTOP_PORTAL_DIR points the frontend at this one folder.
  if (with == With::wlr) {
    std::ifstream wlr(kWlrPortal);
    std::ofstream(dir_.file("portals/wlr.portal")) << wlr.rdbuf();
  }
  backend_ =
      std::make_unique<Process>(std::vector<std::string>{PORTAL_BACKEND, kBackendName}, env());
  // A timeout gives an empty optional, which also differs from "ready" and throws.
  if (backend_->readLine(10000ms) != "ready") throw std::runtime_error("back end did not start");
  desktop_ = desktop;
  if (with != With::onDemand) startFrontend();
}

// Finds the frontend by asking the bus who owns its name, so it also works for one that the bus
// launched and for which frontend_ is empty.
void PortalBus::killPortalOwner() {
  auto owner = run(
      {"/usr/bin/dbus-send", "--bus=" + address_, "--print-reply", "--dest=org.freedesktop.DBus",
       "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
       "string:org.freedesktop.portal.Desktop"},
      {}, "", 2000ms);
  auto at = owner.out.find("uint32 ");
  if (owner.status != 0 || at == std::string::npos)
    throw std::runtime_error("nobody owns the portal's name");
  // Skips the seven characters of "uint32 ": a reply ending in "uint32 4321" gives 4321.
  pid_t pid = static_cast<pid_t>(std::stol(owner.out.substr(at + 7)));
  ::kill(pid, SIGKILL);
  // The bus notices the death a little later. Returning earlier could let the next call go to the
  // dead owner.
  bool gone = eventually(
      [&] {
        auto r = run({"/usr/bin/dbus-send", "--bus=" + address_, "--print-reply",
                      "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.portal.Desktop"},
                     {}, "", 2000ms);
        return r.status == 0 && r.out.find("boolean false") != std::string::npos;
      },
      10000ms);
  if (!gone) throw std::runtime_error("the portal's name kept its owner");
  if (frontend_) frontend_->wait();
}

// Needs desktop_ and the portals folder, which the constructor sets up first.
void PortalBus::startFrontend() {
  auto frontendEnv = env();
  frontendEnv["XDG_CURRENT_DESKTOP"] = desktop_;
  frontendEnv["XDG_DESKTOP_PORTAL_DIR"] = dir_.file("portals");
  frontendEnv["GIO_USE_VFS"] = "local";
  frontend_ = std::make_unique<Process>(std::vector<std::string>{"/usr/libexec/xdg-desktop-portal"},
                                        frontendEnv);
  // Ready once the Screenshot interface answers.
  bool ready = eventually(
      [&] {
        // Reading the version succeeds only once the frontend has exported Screenshot, which is
        // later than owning the name.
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

// Clients stop before the bus they are connected to.
PortalBus::~PortalBus() {
  frontend_.reset();
  backend_.reset();
  bus_.reset();
}

std::map<std::string, std::string> PortalBus::env() const {
  return {{"DBUS_SESSION_BUS_ADDRESS", address_}};
}

// Needs the back end, so neither this nor answer() may be used with With::busOnly.
std::optional<std::string> PortalBus::backendLine(Millis timeout) {
  return backend_->readLine(timeout);
}

void PortalBus::answer(const std::string& line) { backend_->write(line + "\n"); }

// A stopped daemon keeps its sockets open, so calls hang instead of failing until SIGCONT lets it
// go on.
void PortalBus::pauseBus(bool paused) { bus_->signal(paused ? SIGSTOP : SIGCONT); }

// Only for a frontend started by startFrontend(); with With::onDemand, killPortalOwner() does this
// job.
void PortalBus::killFrontend() {
  frontend_->signal(SIGKILL);
  frontend_->wait();
}

bool SwaySession::installed() {
  for (const char* path : {"/usr/bin/sway", "/usr/bin/grim", "/usr/bin/pipewire",
                           "/usr/bin/setpriv", kWlrBackend, kWlrPortal})
    if (!exists(path)) return false;
  return true;
}

SwaySession::SwaySession(const PortalBus& bus) {
  // In the runtime folder, which sway can read also when it runs as nobody.
  std::ofstream(runtime_.file("config")) << "output HEADLESS-1 resolution 1280x720\n";
  ::mkdir(dir_.file("bin").c_str(), 0700);
  std::ofstream(dir_.file("bin/slurp"))
      << "#!/bin/sh\necho \"" << kX << "," << kY << " " << kWidth << "x" << kHeight << "\"\n";
  ::chmod(dir_.file("bin/slurp").c_str(), 0700);

  std::map<std::string, std::string> swayEnv = {{"XDG_RUNTIME_DIR", runtime_.path()},
                                                {"WLR_BACKENDS", "headless"},
                                                {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                {"WLR_RENDERER", "pixman"},
                                                {"HOME", dir_.path()},
                                                {"WAYLAND_DISPLAY", ""},
                                                {"DISPLAY", ""}};
  std::vector<std::string> argv = {"/usr/bin/sway", "-c", runtime_.file("config")};
  // sway refuses to run as root: there it runs as nobody, in a runtime
  // folder of its own that root still reaches.
  if (::geteuid() == 0) {
    // sway creates its socket in this folder, so the folder must belong to the user it will run as
    // before it starts.
    if (::chown(runtime_.path().c_str(), 65534, 65534) != 0)
      throw std::runtime_error("chown runtime folder");
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  sway_ = std::make_unique<Process>(argv, swayEnv);
  bool started = eventually(
      [&] {
        // Picks the socket, such as "wayland-1", and passes over "wayland-1.lock" because of its
        // dot. The comma expression stores the name in display_, which env() needs from then on.
        for (auto& name : listDir(runtime_.path()))
          if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos)
            return display_ = name, true;
        return false;
      },
      15000ms);
  if (!started) throw std::runtime_error("sway did not start: " + sway_->errors());
  // PipeWire gets the same runtime folder, and its socket must exist before the back end that
  // streams through it starts.
  pipewire_ = std::make_unique<Process>(std::vector<std::string>{"/usr/bin/pipewire"}, env());
  if (!eventually([&] { return exists(runtime_.file("pipewire-0")); }, 15000ms))
    throw std::runtime_error("pipewire did not start");

  auto backendEnv = env();
  for (auto& [key, value] : bus.env()) backendEnv[key] = value;
  // The folder with the scripted slurp comes first, so it wins over an installed one.
  backendEnv["PATH"] = dir_.file("bin") + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  backend_ = std::make_unique<Process>(std::vector<std::string>{kWlrBackend}, backendEnv);
  const std::string address = bus.env().at("DBUS_SESSION_BUS_ADDRESS");
  // Owning its bus name is the sign that the back end can be reached by the frontend.
  bool ready = eventually(
      [&] {
        auto r = run(
            {"/usr/bin/dbus-send", "--bus=" + address, "--print-reply",
             "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.impl.portal.desktop.wlr"},
            {}, "", 2000ms);
        return r.status == 0 && r.out.find("boolean true") != std::string::npos;
      },
      15000ms);
  if (!ready)
    throw std::runtime_error("the wlroots portal back end did not start: " + backend_->errors() +
                             pipewire_->errors());
}

// The back end uses both other processes, so it stops first.
SwaySession::~SwaySession() {
  backend_.reset();
  pipewire_.reset();
  sway_.reset();
}

std::map<std::string, std::string> SwaySession::env() const {
  return {{"WAYLAND_DISPLAY", display_}, {"XDG_RUNTIME_DIR", runtime_.path()}};
}

}  // namespace grabtest
