// One interactive capture, the judgement of its file and its outcome.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "grab-agent/agent.h"
#include "grab-agent/origin.h"
#include "grab-agent/readable.h"

namespace grab {
namespace {

void makeOwnerOnly(const std::string& path) {
  // Through a descriptor opened without following links: a link planted at
  // the path never lends its target our chmod.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  ::close(fd);
}

}  // namespace

void GrabAgent::capture(const std::string& path) {
  if (picker) return;
  if (captureBusy) return;
  if (suspended) return;
  host_.emit({{"event", "requested"}});

  auto& permission = platform_.screenRecording();
  if (!permission.preflight() && platform_.contentSharingPicker()) {
    captureBusy = true;
    modernPicker = std::make_unique<ScreenshotPicker>(
        path,
        ScreenshotPicker::Services{platform_.screenshotPortal(), platform_.screens(),
                                   [this](const common::Record& record) { host_.emit(record); },
                                   [this](const common::Record& record) { outcome(record); },
                                   [this] { return suspended; },
                                   [this](std::function<void()> work, std::function<void()> then) {
                                     host_.inBackground(std::move(work), std::move(then));
                                   }});
    modernPicker->present();
    return;
  }
  if (permission.preflight()) {
    before_ = stamp(path);
    picker = true;
    bool launched = platform_.captureTool().launch(path, [this, path] { judge(path); });
    if (launched) {
      host_.emit({{"event", "picker-opened"}});
    } else {
      picker = false;
      outcome({{"event", "error"}});
    }
    return;
  }
  outcome({{"event", "permission"}, {"granted", false}});
}

GrabAgent::FileStamp GrabAgent::stamp(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {true, S_ISREG(st.st_mode), uint64_t(st.st_dev), uint64_t(st.st_ino),
          int64_t(st.st_ctim.tv_sec), int64_t(st.st_ctim.tv_nsec)};
}

void GrabAgent::judge(const std::string& path) {
  picker = false;
  // Only a regular file that the capture program put there counts: an older
  // file, a folder or a link left at the path is not this capture, and
  // must be neither reported nor removed.
  FileStamp now = stamp(path);
  bool unchanged = before_.exists && now.device == before_.device && now.inode == before_.inode &&
                   now.changedSeconds == before_.changedSeconds &&
                   now.changedNanoseconds == before_.changedNanoseconds;
  before_ = {};
  if (!now.exists || !now.regular || unchanged) {
    outcome({{"event", "cancelled"}});
    return;
  }
  makeOwnerOnly(path);
  if (!platform_.screenRecording().preflight()) {
    ::unlink(path.c_str());
    outcome({{"event", "permission"}, {"granted", false}});
    return;
  }
  auto judged = readableImage(path);
  if (judged == true) {
    outcome({{"event", "captured"}, {"path", path}, {"origin", captureOrigin(platform_.screens())}});
    return;
  }
  ::unlink(path.c_str());
  // A file that does not decode to its end (the capture program ran out of
  // room) is a failed capture; only a whole image can be blank.
  outcome({{"event", judged.has_value() ? "blank-detected" : "error"}});
}

void GrabAgent::outcome(const common::Record& record) {
  captureBusy = false;
  host_.emit(record);
  if (!oneShot) return;
  bool error = record.is_object() && record.contains("event") && record["event"] == "error";
  host_.exit(error ? 1 : 0);
}

}  // namespace grab
