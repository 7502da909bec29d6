// Start-up and the choice of mode from the argument vector.
#include "common/event_line.h"
#include "common/owner_file.h"
#include "grab-agent/agent.h"
#include "grab-agent/feedback.h"
#include "grab-agent/readable.h"

namespace grab {

GrabAgent::GrabAgent(Platform& platform, Host& host) : platform_(platform), host_(host) {}

bool GrabAgent::namesMode(const std::vector<std::string>& args) {
  if (args.size() == 1) return args[0] == "--permission" || args[0] == "--request";
  if (args.size() == 2)
    return args[0] == "--feedback" || args[0] == "--validate" || args[0] == "--capture";
  if (args.size() == 3)
    return args[0] == "--watch" || args[0] == "--watch-disabled" || args[0] == "--probe";
  return false;
}

void GrabAgent::run(std::vector<std::string> arguments) {
  shutter = 0;
  captureBusy = false;
  oneShot = false;
  modernPicker.reset();
  keys.clear();
  hotKey = false;
  picker = false;
  suspended = false;
  folder.clear();
  args = std::move(arguments);

  if (args.size() == 2 && args[0] == "--feedback") {
    // The feedback ends on time whatever the X server does: one that
    // accepts the connection and never answers holds the main thread.
    host_.endAfter(kFeedbackLifetime, 0);
    captureFeedback(feedbackRequest(args[1]));
    host_.runLoop();
    host_.exit(0);
    return;
  }
  if (args.size() == 1 && args[0] == "--permission") {
    common::Record answer = {{"granted", platform_.screenRecording().preflightAlone()}};
    // The member announces the picker route for captures without the
    // permission.
    if (platform_.contentSharingPicker()) answer["picker"] = true;
    host_.emit(answer);
    host_.exit(0);
    return;
  }
  if (args.size() == 1 && args[0] == "--request") {
    host_.emit({{"granted", platform_.screenRecording().request()}});
    host_.exit(0);
    return;
  }
  if (args.size() == 2 && args[0] == "--validate") {
    // Where the picker route exists, a file only has to decode.
    bool value = platform_.contentSharingPicker() ? decodable(args[1]) : readable(args[1]);
    host_.emit({{"readable", value}});
    host_.exit(0);
    return;
  }
  if (args.size() == 2 && args[0] == "--capture") {
    oneShot = true;
    // What a killed run left unfinished for this path goes first.
    const std::string& path = args[1];
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
      common::removeUnfinishedFiles(".", path);
    else if (slash + 1 < path.size())
      common::removeUnfinishedFiles(slash == 0 ? "/" : path.substr(0, slash),
                                    path.substr(slash + 1));
    // Before the capture program's threads exist, so that they inherit the
    // blocked signal.
    host_.onTermination([this] { terminated(); });
    capture(args[1]);
    host_.runLoop();
    host_.exit(0);
    return;
  }
  if (!namesMode(args)) {
    host_.exit(2);
    return;
  }
  // Only the watch modes need the key names.
  keys = keyTable();
  auto shortcut = accelerator(args[2], keys);
  if (!shortcut) {
    host_.exit(2);
    return;
  }
  watch(args[0], args[1], *shortcut);
}

}  // namespace grab
