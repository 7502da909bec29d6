// Wires the X11 clipboard to paste-stamp's logic.
#include <unistd.h>

#include <cerrno>

#include <iostream>
#include <string>
#include <vector>

#include "common/exit.h"
#include "common/process_start.h"
#include "common/standard_descriptors.h"
#include "paste-stamp/stamp.h"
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
  auto connection = platform::x11::Connection::open();
  platform::x11::X11PasteboardWriter writer(connection.get());
  pastestamp::PasteStamp stamp(writer, std::cout, workingDirectory());
  common::exitNow(stamp.run(args));
}
