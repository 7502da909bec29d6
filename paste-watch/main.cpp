// paste-watch FOLDER | paste-watch --classify-types [TYPE...]
// Wires the session's clipboard and the process to the watcher's logic: in a
// Wayland session the data-control protocol where the compositor offers it,
// else the X clipboard (Xwayland there).
#include <unistd.h>

#include <string>
#include <vector>

#include "common/exit.h"
#include "common/main_queue.h"
#include "common/process_start.h"
#include "common/standard_descriptors.h"
#include "paste-watch/classify.h"
#include "paste-watch/watcher.h"
#include "platform/linux/session.h"
#include "platform/wayland/data_control_pasteboard.h"
#include "platform/x11/connection.h"
#include "platform/x11/pasteboard.h"

int main(int argc, char** argv) {
  common::openClosedStandardDescriptors();
  common::setUpProcess();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--classify-types")
    common::exitNow(pastewatch::classifyTypes(std::span(args).subspan(1)));
  if (args.size() != 1) common::exitNow(1);

  char cwd[4096];
  const std::string directory =
      pastewatch::absoluteDirectory(args[0], ::getcwd(cwd, sizeof cwd) ? cwd : "/");

  if (platform::linux_desktop::waylandSession()) {
    if (auto control = platform::wayland::DataControl::connect()) {
      common::MainQueue queue;
      platform::wayland::DataControlPasteboard pasteboard(std::move(control),
                                                          [] { common::exitNow(1); });
      pasteboard.attach(queue);
      pastewatch::PasteWatch watch(pasteboard, directory);
      watch.start(queue);
      queue.run();
      common::exitNow(0);
    }
  }

  // Without a display there is no clipboard to watch.
  auto connection = platform::x11::Connection::open();
  if (!connection) common::exitNow(1);
  common::MainQueue queue;
  connection->attach(queue, [] { common::exitNow(1); });
  platform::x11::X11Pasteboard pasteboard(*connection);
  pastewatch::PasteWatch watch(pasteboard, directory);
  watch.start(queue);
  queue.run();
  common::exitNow(0);
}
