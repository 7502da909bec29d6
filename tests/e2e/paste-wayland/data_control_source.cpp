// A clipboard owner for the tests, through the data-control protocol:
//   data_control_source MODE FILE TYPE...
// offers the MIME types and, when asked for any of them, behaves by MODE:
//   exact    writes the file's bytes and closes
//   silent   keeps the pipe open and writes nothing
//   endless  writes without end
//   die      writes half of the file, then the process is killed
// Prints "ready" once it holds the clipboard; ends when replaced.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/wayland/data_control.h"

namespace {

bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 1;
  signal(SIGPIPE, SIG_IGN);
  const std::string mode = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  std::vector<std::string> types(argv + 3, argv + argc);
  auto control = platform::wayland::DataControl::connect();
  if (!control) return 1;
  std::vector<int> held;
  bool cancelled = false;
  platform::wayland::DataControl::SourceHandlers handlers;
  handlers.cancelled = [&] { cancelled = true; };
  handlers.send = [&](const std::string&, int fd) {
    if (mode == "silent") {
      held.push_back(fd);
      return;
    }
    if (mode == "endless") {
      std::vector<uint8_t> block(65536, 0x42);
      while (writeAll(fd, block.data(), block.size())) {
      }
    } else if (mode == "die") {
      writeAll(fd, bytes.data(), bytes.size() / 2);
      ::usleep(200'000);
      ::kill(::getpid(), SIGKILL);
    } else {
      writeAll(fd, bytes.data(), bytes.size());
    }
    ::close(fd);
  };
  if (!control->setSelection(types, handlers)) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  std::vector<platform::wayland::DataControl::Watched> none;
  while (!cancelled && control->wait(std::chrono::milliseconds(-1), none)) {
  }
  for (int fd : held) ::close(fd);
  return 0;
}
