// Wires the session's clipboard to paste-stamp's logic: in a Wayland session
// the data-control protocol where the compositor offers it (private
// pasteboards on Xwayland), else the X11 clipboard.
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/exit.h"
#include "common/process_start.h"
#include "common/standard_descriptors.h"
#include "paste-stamp/stamp.h"
#include "platform/linux/session.h"
#include "platform/wayland/data_control.h"
#include "platform/wayland/data_control_writer.h"
#include "platform/x11/connection.h"
#include "platform/x11/pasteboard_writer.h"

namespace {

std::string workingDirectory() {
  std::vector<char> buffer(4096);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

int main(int argc, char** argv) {
  common::openClosedStandardDescriptors();
  common::setUpProcess();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (platform::linux_desktop::waylandSession() && platform::wayland::DataControl::connect()) {
    // Private pasteboards live on Xwayland, which is reached (and so started)
    // only when one is used.
    std::unique_ptr<platform::x11::Connection> xwayland;
    std::unique_ptr<platform::x11::X11PasteboardWriter> privateBoards;
    platform::wayland::DataControlPasteboardWriter writer([&]() -> platform::PasteboardWriter* {
      xwayland = platform::x11::Connection::open();
      if (!xwayland) return nullptr;
      privateBoards = std::make_unique<platform::x11::X11PasteboardWriter>(xwayland.get());
      return privateBoards.get();
    });
    pastestamp::PasteStamp stamp(writer, std::cout, workingDirectory());
    common::exitNow(stamp.run(args));
  }
  auto connection = platform::x11::Connection::open();
  platform::x11::X11PasteboardWriter writer(connection.get());
  pastestamp::PasteStamp stamp(writer, std::cout, workingDirectory());
  common::exitNow(stamp.run(args));
}
