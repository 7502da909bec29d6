// grab-agent's picker route through the real portal frontend: which session
// gets which route, what the one-shot modes answer, and one outcome for each
// answer of the portal.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "tests/e2e/grab-agent-portal/portal_fixture.h"
#include "tests/e2e/grab-agent/agent_fixture.h"

namespace grabtest {
namespace {

PortalBus& sharedPortal() {
  static PortalBus portal;
  return portal;
}

enum class Session { wayland, waylandByType, x11 };

// The tool's environment: the session's kind, its bus (none: no session bus
// can be found at all) and, where given, the X display (Xwayland in a
// Wayland session).
std::map<std::string, std::string> session(Session kind, const PortalBus* bus, bool display,
                                           const TempDir& runtime) {
  std::map<std::string, std::string> env = {
      {"WAYLAND_DISPLAY", kind == Session::wayland ? "wayland-grabtest" : ""},
      {"XDG_SESSION_TYPE", kind == Session::x11 ? "x11" : "wayland"},
      {"XDG_RUNTIME_DIR", runtime.path()},
      {"DBUS_SESSION_BUS_ADDRESS", ""},
      {"DISPLAY", display ? Desk::get().server().display() : ""},
  };
  if (bus) env["DBUS_SESSION_BUS_ADDRESS"] = bus->env().at("DBUS_SESSION_BUS_ADDRESS");
  return env;
}

uint32_t varied(int x, int y) {
  return (uint32_t(x * 23) << 24) | (uint32_t(y * 7) << 16) | 0x40FF;
}
uint32_t flat(int, int) { return 0x808080FF; }

TEST(PortalModes, PermissionAndValidateFollowTheSessionAndThePortal) {
  auto& portal = sharedPortal();
  PortalBus busOnly(PortalBus::With::busOnly);
  TempDir dir;
  writePng(dir.file("flat.png"), 100, 100, flat);
  writePng(dir.file("tiny.png"), 8, 8, varied);
  writePng(dir.file("varied.png"), 40, 30, varied);
  {
    std::ifstream in(dir.file("varied.png"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(dir.file("truncated.png"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }

  struct Case {
    const char* name;
    Session kind;
    const PortalBus* bus;
    bool display;
    const char* permission;
    bool decodeOnly;  // "--validate" takes every decodable image
  } cases[] = {
      {"wayland, portal", Session::wayland, &portal, true, R"({"granted":false,"picker":true})",
       true},
      {"wayland by session type, portal, no X", Session::waylandByType, &portal, false,
       R"({"granted":false,"picker":true})", true},
      {"x11, portal", Session::x11, &portal, true, R"({"granted":true,"picker":true})", true},
      {"wayland, bus without portal", Session::wayland, &busOnly, true, R"({"granted":false})",
       false},
      {"wayland, no bus", Session::wayland, nullptr, true, R"({"granted":false})", false},
      {"x11, bus without portal", Session::x11, &busOnly, true, R"({"granted":true})", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir runtime;
    auto env = session(c.kind, c.bus, c.display, runtime);
    auto permission = run({kTool, "--permission"}, env);
    EXPECT_EQ(permission.status, 0);
    EXPECT_EQ(permission.out, std::string(c.permission) + "\n");
    EXPECT_EQ(permission.err, "");
    const std::pair<std::string, bool> files[] = {
        {"flat.png", c.decodeOnly}, {"tiny.png", c.decodeOnly}, {"varied.png", true},
        {"truncated.png", false},   {"missing.png", false},
    };
    for (auto& [file, readable] : files) {
      SCOPED_TRACE(file);
      auto validate = run({kTool, "--validate", dir.file(file)}, env);
      EXPECT_EQ(validate.status, 0);
      EXPECT_EQ(validate.out,
                std::string(R"({"readable":)") + (readable ? "true" : "false") + "}\n");
      EXPECT_EQ(validate.err, "");
    }
  }
}

// Without DBUS_SESSION_BUS_ADDRESS the bus is the runtime folder's "bus",
// whatever characters the folder's name holds.
TEST(PortalModes, TheRuntimeFoldersBusIsFoundWhateverItsName) {
  auto& portal = sharedPortal();
  const std::string address = portal.env().at("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_EQ(address.rfind("unix:path=", 0), 0u) << address;
  const std::string socket = address.substr(10, address.find(',') - 10);
  TempDir base;
  for (const char* name : {"plain", "a,b", "a;b", "100%", "a=b", "sp ace", "t\xc3\xa9l\\e"}) {
    SCOPED_TRACE(name);
    TempDir runtime;
    const std::string folder = base.file(name);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(socket.c_str(), (folder + "/bus").c_str()), 0);
    auto env = session(Session::wayland, nullptr, false, runtime);
    env["XDG_RUNTIME_DIR"] = folder;
    auto permission = run({kTool, "--permission"}, env);
    EXPECT_EQ(permission.status, 0);
    EXPECT_EQ(permission.out, "{\"granted\":false,\"picker\":true}\n");
    EXPECT_EQ(permission.err, "");
  }
}

TEST(PortalModes, ABusThatNeverAnswersCountsAsNoPortal) {
  PortalBus bus(PortalBus::With::busOnly);
  bus.pauseBus(true);
  TempDir runtime;
  // Within the run's time-out, though nothing on the bus ever answers.
  auto result =
      run({kTool, "--permission"}, session(Session::wayland, &bus, false, runtime), "", 15000ms);
  bus.pauseBus(false);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "{\"granted\":false}\n");
  EXPECT_EQ(result.err, "");
}

// The back end's notice of a new request; its handle.
std::string expectRequest(PortalBus& portal) {
  auto line = portal.backendLine();
  EXPECT_TRUE(line) << "no request reached the back end";
  if (!line) return {};
  EXPECT_EQ(line->rfind("screenshot ", 0), 0u) << *line;
  EXPECT_NE(line->find(" interactive=true"), std::string::npos) << *line;
  // Asked for with the tool's own token, so the Response was subscribed
  // before the call.
  EXPECT_NE(line->find("/grab_agent_"), std::string::npos) << *line;
  return line->substr(11, line->find(' ', 11) - 11);
}

TEST(PortalCapture, EachAnswerOfThePortalEndsInItsOneOutcome) {
  auto& portal = sharedPortal();
  auto& desk = Desk::get();
  // On the right monitor, whose top-left corner is (1440, -180).
  desk.input().moveTo(2000, 500);
  TempDir files;
  std::ofstream(files.file("notes.txt")) << "not an image\n";
  struct Case {
    const char* name;
    std::string answer;  // "pick" picks a fresh 64 x 48 image of the portal's
    bool display;
    std::string event;
    int status;
  } cases[] = {
      {"picked", "pick", true, "captured", 0},
      {"picked without an X display", "pick", false, "captured", 0},
      {"cancelled", "cancel", true, "cancelled", 0},
      {"failed", "fail", true, "error", 1},
      {"not a file URI", "uri https://example.com/shot.png", true, "error", 1},
      {"a folder", "uri file://" + files.path(), true, "error", 1},
      {"not an image", "uri file://" + files.file("notes.txt"), true, "error", 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir runtime, out;
    const std::string path = out.file("capture 1.png");
    const std::string source = files.file("Screenshot from the portal.png");
    Process tool({kTool, "--capture", path},
                 session(Session::wayland, &portal, c.display, runtime));
    expectEvent(tool, "requested");
    expectEvent(tool, "picker-opened");
    expectRequest(portal);
    // The portal makes its file for the request.
    writePng(source, 64, 48, varied);
    portal.answer(c.answer == "pick" ? "pick " + source : c.answer);
    auto event = nextEvent(tool);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->value("event", ""), c.event) << event->dump();
    EXPECT_EQ(tool.wait(), c.status);
    EXPECT_EQ(tool.readAll(), "");
    EXPECT_EQ(tool.errors(), "");
    if (c.event == "captured") {
      EXPECT_EQ((*event)["path"], path);
      EXPECT_EQ(fileMode(path), 0600);
      EXPECT_EQ(pngSize(path), std::make_pair(64, 48));
      EXPECT_EQ(fileMode(source), -1) << "the portal's file is left behind";
      Json origin = Json::object();
      if (c.display)
        origin = {{"x", 1440.0},
                  {"y", -180.0},
                  {"width", 64.0},
                  {"height", 48.0},
                  {"displayId", desk.monitorNumber("right")}};
      EXPECT_EQ((*event)["origin"], origin);
    } else {
      EXPECT_TRUE(listDir(out.path()).empty());
      // What the tool did not take stays where it was.
      EXPECT_NE(fileMode(files.file("notes.txt")), -1);
      ::unlink(source.c_str());
    }
  }
}

TEST(PortalCapture, SuspendClosesTheOpenPickerAndALateAnswerChangesNothing) {
  auto& portal = sharedPortal();
  TempDir runtime, folder, files;
  const std::string source = files.file("late.png");
  writePng(source, 64, 48, varied);
  Process tool({kTool, "--watch", folder.path(), "Control+Shift+F9"},
               session(Session::wayland, &portal, true, runtime));
  expectEvent(tool, "ready");
  tool.write("capture\n");
  expectEvent(tool, "requested");
  expectEvent(tool, "picker-opened");
  std::string handle = expectRequest(portal);
  // Requests while the picker is open write nothing.
  tool.write("capture\n");
  expectSilence(tool);

  tool.write("suspend\n");
  expectEvent(tool, "cancelled");
  EXPECT_EQ(portal.backendLine(), "closed " + handle);
  // The dialog answers after all: nothing more is written, no file appears.
  portal.answer("pick " + source);
  expectSilence(tool, 500ms);
  EXPECT_TRUE(listDir(folder.path()).empty());

  // Suspended: nothing; resumed: the next capture opens a new picker.
  tool.write("capture\n");
  expectSilence(tool);
  tool.write("resume\ncapture\n");
  expectEvent(tool, "requested");
  expectEvent(tool, "picker-opened");
  EXPECT_NE(expectRequest(portal), handle);
  portal.answer("cancel");
  expectEvent(tool, "cancelled");
  tool.closeStdin();
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(tool.readAll(), "");
  EXPECT_EQ(tool.errors(), "");
  EXPECT_TRUE(listDir(folder.path()).empty());
}

TEST(PortalCapture, APortalThatGoesAwayEndsTheCaptureWithErrorAndOneThatReturnsServes) {
  PortalBus portal;
  TempDir runtime, folder;
  Process tool({kTool, "--watch", folder.path(), "Control+Shift+F11"},
               session(Session::wayland, &portal, true, runtime));
  expectEvent(tool, "ready");
  tool.write("capture\n");
  expectEvent(tool, "requested");
  expectEvent(tool, "picker-opened");
  expectRequest(portal);
  portal.killFrontend();
  expectEvent(tool, "error");
  // The back end still holds the dead frontend's request: let it go.
  portal.answer("fail");

  portal.startFrontend();
  tool.write("capture\n");
  expectEvent(tool, "requested");
  expectEvent(tool, "picker-opened");
  expectRequest(portal);
  portal.answer("cancel");
  expectEvent(tool, "cancelled");
  tool.closeStdin();
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(tool.errors(), "");
  EXPECT_TRUE(listDir(folder.path()).empty());
}

// A bus-activated portal that crashed is started anew by the next capture.
TEST(PortalCapture, AnOnDemandPortalThatCrashedIsAskedAgain) {
  PortalBus portal(PortalBus::With::onDemand);
  TempDir runtime, folder;
  Process tool({kTool, "--watch", folder.path(), "Control+Shift+F12"},
               session(Session::wayland, &portal, true, runtime));
  expectEvent(tool, "ready");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    tool.write("capture\n");
    expectEvent(tool, "requested");
    expectEvent(tool, "picker-opened");
    expectRequest(portal);
    if (round == 0) {
      // Crashed with the dialog open: that capture fails.
      portal.killPortalOwner();
      expectEvent(tool, "error");
      portal.answer("fail");  // the back end's request of the dead frontend
    } else {
      portal.answer("cancel");
      expectEvent(tool, "cancelled", 10000ms);
      // Crashed between captures: nothing is written, the next one serves.
      portal.killPortalOwner();
      expectSilence(tool, 300ms);
    }
  }
  tool.closeStdin();
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(tool.errors(), "");
}

// A file that stood where the portal points before the request is used
// but left where it was; one made for the request is taken away.
TEST(PortalCapture, OnlyTheCopyMadeForTheRequestIsRemoved) {
  auto& portal = sharedPortal();
  TempDir runtime, out, files;
  const std::string older = files.file("older.png");
  writePng(older, 64, 48, varied);
  std::this_thread::sleep_for(50ms);  // a tick of the file system's clock
  Process tool({kTool, "--capture", out.file("shot.png")},
               session(Session::wayland, &portal, false, runtime));
  expectEvent(tool, "requested");
  expectEvent(tool, "picker-opened");
  expectRequest(portal);
  portal.answer("pick " + older);
  auto event = nextEvent(tool);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->value("event", ""), "captured") << event->dump();
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(pngSize(out.file("shot.png")), std::make_pair(64, 48));
  EXPECT_EQ(pngSize(older), std::make_pair(64, 48));
}

// A PNG far larger than the limit, written a row at a time: a gradient
// whose rows repeat, so that it is small on disk.
void writeHugePng(const std::string& path, uint32_t width, uint32_t height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, PNG_FILTER_UP);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t{width} * 3);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      row[x * 3] = uint8_t(x >> 6);
      row[x * 3 + 1] = uint8_t(y >> 6);
      row[x * 3 + 2] = 90;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

[[maybe_unused]] long peakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A picked image larger than the limit is decoded into the scaling a row at
// a time, on a thread of its own: the tool holds little more than the
// scaled image, and serves "suspend" and the termination signal meanwhile.
TEST(PortalCapture, AHugePickedImageIsScaledWhileDecodedAndNeverHoldsTheTool) {
  auto& portal = sharedPortal();
  TempDir runtime, folder, files;
  const std::string wide = files.file("wide.png"), huge = files.file("huge.png");
  Process tool({kTool, "--watch", folder.path(), "Control+Shift+F8"},
               session(Session::wayland, &portal, true, runtime));
  expectEvent(tool, "ready");

  // 16384 x 2048: whole, 128 MiB of pixels; scaled (each side on its own)
  // to 8192 x 2048, 64 MiB.
  tool.write("capture\n");
  expectEvent(tool, "requested");
  expectEvent(tool, "picker-opened");
  expectRequest(portal);
  writeHugePng(wide, 16384, 2048);
  portal.answer("pick " + wide);
  auto event = nextEvent(tool, 60000ms);
  ASSERT_TRUE(event);
  ASSERT_EQ(event->value("event", ""), "captured") << event->dump();
  EXPECT_EQ(pngSize((*event)["path"].get<std::string>()), std::make_pair(8192, 2048));
  EXPECT_EQ(fileMode((*event)["path"].get<std::string>()), 0600);
  EXPECT_EQ(fileMode(wide), -1);
  const std::string first = (*event)["path"].get<std::string>().substr(folder.path().size() + 1);
#if !defined(__SANITIZE_ADDRESS__)
  // The scaled image, its encoding and the tool itself.
  EXPECT_LT(peakKiB(tool.pid()), (64 + 32) * 1024) << "KiB at the peak";
#endif

  // 16384 x 16384 (a quarter of a GiB of pixels scaled): "suspend" while it
  // is decoded ends the capture at once and leaves no file.
  writeHugePng(huge, 16384, 16384);
  for (const char* stop : {"suspend", "SIGTERM"}) {
    SCOPED_TRACE(stop);
    tool.write("resume\ncapture\n");
    expectEvent(tool, "requested");
    expectEvent(tool, "picker-opened");
    expectRequest(portal);
    portal.answer("pick " + huge);
    std::this_thread::sleep_for(100ms);  // the decoding has begun
    if (std::string(stop) == "suspend") {
      tool.write("suspend\n");
      auto next = nextEvent(tool, 1000ms);
      ASSERT_TRUE(next) << "suspend waited for the decoding";
      EXPECT_EQ(next->value("event", ""), "cancelled");
    } else {
      tool.signal(SIGTERM);
      EXPECT_EQ(tool.wait(1000ms), 0) << "the signal waited for the decoding";
    }
    // The unfinished file goes as soon as the decoding has given up.
    EXPECT_TRUE(eventually([&] { return listDir(folder.path()).size() == 1; }, 5000ms));
    EXPECT_EQ(listDir(folder.path()), std::vector<std::string>{first});
    EXPECT_NE(fileMode(huge), -1) << "the portal's file of an unfinished capture was removed";
  }
  EXPECT_EQ(tool.errors(), "");
}

// A capture the portal route was still writing when its run was killed is
// never found under its name, and goes at the next start.
TEST(PortalCapture, UnfinishedFilesOfAKilledRunGoAtTheNextStart) {
  auto& portal = sharedPortal();
  TempDir runtime, folder;
  const std::string leftover = folder.file(".Screenshot-1.png.Ab12Cd.unfinished");
  const std::string other = folder.file(".notes.txt.Ab12Cd.unfinished");
  std::ofstream(leftover) << "half a PNG";
  std::ofstream(other) << "someone else's";
  Process tool({kTool, "--watch", folder.path(), "Control+Shift+F7"},
               session(Session::wayland, &portal, true, runtime));
  expectEvent(tool, "ready");
  EXPECT_EQ(fileMode(leftover), -1);
  EXPECT_NE(fileMode(other), -1);
  tool.closeStdin();
  EXPECT_EQ(tool.wait(), 0);

  const std::string shot = folder.file("shot.png");
  const std::string own = folder.file(".shot.png.Zz99Yy.unfinished");
  std::ofstream(own) << "half a PNG";
  Process capture({kTool, "--capture", shot}, session(Session::wayland, &portal, false, runtime));
  expectEvent(capture, "requested");
  EXPECT_EQ(fileMode(own), -1);
  expectEvent(capture, "picker-opened");
  expectRequest(portal);
  portal.answer("cancel");
  expectEvent(capture, "cancelled");
  EXPECT_EQ(capture.wait(), 0);
}

TEST(PortalCapture, AnX11SessionKeepsTheCaptureProgram) {
  auto& portal = sharedPortal();
  TempDir runtime, folder;
  Process tool({kTool, "--watch", folder.path(), "Control+Shift+F10"},
               session(Session::x11, &portal, true, runtime));
  expectEvent(tool, "ready");
  tool.write("capture\n");
  expectEvent(tool, "requested");
  expectEvent(tool, "picker-opened");
  EXPECT_TRUE(eventually([&] { return !scrotChildren(tool.pid()).empty(); }));
  EXPECT_EQ(portal.backendLine(300ms), std::nullopt);
  tool.closeStdin();
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(tool.errors(), "");
}

TEST(PortalCapture, ThroughTheWlrootsPortalOnAHeadlessSway) {
  if (!SwaySession::installed())
    GTEST_SKIP() << "sway, grim, PipeWire or the wlroots portal missing";
  PortalBus bus(PortalBus::With::wlr);
  SwaySession sway(bus);
  TempDir out;
  auto env = sway.env();
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.env().at("DBUS_SESSION_BUS_ADDRESS");
  env["XDG_SESSION_TYPE"] = "wayland";
  env["DISPLAY"] = "";
  EXPECT_EQ(run({kTool, "--permission"}, env).out, "{\"granted\":false,\"picker\":true}\n");
  const std::string path = out.file("shot.png");
  Process tool({kTool, "--capture", path}, env);
  expectEvent(tool, "requested");
  expectEvent(tool, "picker-opened");
  auto event = nextEvent(tool, 15000ms);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->value("event", ""), "captured") << event->dump();
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(tool.errors(), "");
  EXPECT_EQ(fileMode(path), 0600);
  EXPECT_EQ(pngSize(path), std::make_pair(int(SwaySession::kWidth), int(SwaySession::kHeight)));
  // The back end leaves its screenshot at one fixed path; it is taken away.
  EXPECT_EQ(fileMode("/tmp/out.png"), -1);
  // No X display: nothing tells where the picked area was.
  EXPECT_EQ((*event)["origin"], Json::object());
}

}  // namespace
}  // namespace grabtest
