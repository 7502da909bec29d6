// The global shortcut watch: registration, presses, standard-input commands
// and the two orderly ends.
#include <utility>

#include "common/owner_file.h"
#include "common/uuid.h"
#include "grab-agent/agent.h"

namespace grab {

void GrabAgent::watch(const std::string& mode, const std::string& folderArgument,
                      Accelerator shortcut) {
  folder = folderArgument;
  suspended = mode == "--watch-disabled";
  auto& keys = platform_.hotKeys();
  if (mode == "--probe") {
    status = keys.probeHotKey(shortcut.keyCode, shortcut.modifiers);
    if (status != 0) {
      host_.emit({{"event", "refused"}});
      host_.exit(3);
      return;
    }
    host_.exit(0);
    return;
  }
  // Captures a killed run was still writing never appear: their unfinished
  // files go.
  common::removeUnfinishedFiles(folder.empty() ? "." : folder, "Screenshot-");
  // The signal must be routed before the reader thread exists, so that the
  // thread inherits the blocked mask.
  host_.onTermination([this] { terminated(); });
  // A desktop may ask the user before it answers the registration, so input
  // is read from the start: its end still ends the tool meanwhile, while
  // commands wait for "ready".
  host_.startCommandReader(
      [this](std::string line) {
        if (ready_)
          command(line);
        else
          early_.push_back(std::move(line));
      },
      [this] { endOfInput(); });
  keys.registerHotKey(
      shortcut.keyCode, shortcut.modifiers, [this] { press(); },
      [this](int result) { registered(result); });
  host_.runLoop();
  host_.exit(0);
}

void GrabAgent::registered(int result) {
  status = result;
  hotKey = status == 0;
  if (status != 0) {
    host_.emit({{"event", "refused"}});
    host_.exit(3);
    return;
  }
  host_.emit({{"event", "ready"}});
  ready_ = true;
  for (auto& line : std::exchange(early_, {})) command(line);
}

std::string GrabAgent::capturePath() const {
  std::string name = "Screenshot-" + common::uuidText() + ".png";
  if (folder.empty()) return name;
  size_t end = folder.find_last_not_of('/');
  if (end == std::string::npos) return "/" + name;  // the root folder
  return folder.substr(0, end + 1) + "/" + name;
}

void GrabAgent::press() { capture(capturePath()); }

void GrabAgent::command(const std::string& line) {
  if (line == "suspend") {
    suspended = true;
    if (picker) platform_.captureTool().terminate();
    if (modernPicker && !modernPicker->completed())
      modernPicker->finish({{"event", "cancelled"}});
  }
  if (line == "resume") suspended = false;
  if (line == "capture") capture(capturePath());
}

void GrabAgent::endOfInput() {
  if (picker) platform_.captureTool().terminateAndWait();
  host_.exit(0);
}

void GrabAgent::terminated() {
  if (picker) platform_.captureTool().terminateAndWait();
  // The watch ends in order; a one-shot capture still dies of the signal,
  // only with its capture program ended first.
  if (oneShot) return host_.exitOnTermination();
  host_.exit(0);
}

}  // namespace grab
