// The capture feedback: the screenshot sound and a faint white flash over
// the captured area, then the end of the process.
#include "grab-agent/feedback.h"

#include "grab-agent/agent.h"
#include "grab-agent/origin.h"

namespace grab {
namespace {

// A request value counts only as a JSON number; true and false are 1 and 0.
std::optional<double> number(const common::Record& record, const char* key) {
  auto found = record.find(key);
  if (found == record.end()) return std::nullopt;
  if (found->is_boolean()) return found->get<bool>() ? 1.0 : 0.0;
  if (found->is_number()) return found->get<double>();
  return std::nullopt;
}

// The request's number for the key, else the origin record's, else 0.
double value(const char* key, const common::Record& request, const common::Record& origin) {
  if (auto v = number(request, key)) return *v;
  if (auto v = number(origin, key)) return *v;
  return 0;
}

}  // namespace

common::Record feedbackRequest(const std::string& text) {
  auto parsed = common::Record::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) return parsed;
  return common::Record::object();
}

void GrabAgent::captureFeedback(const common::Record& request) {
  platform::DesktopSettings& settings = platform_.desktopSettings();

  // The shutter is an interface sound: it stays silent when the user has
  // turned interface sounds off.
  shutter = platform_.systemSounds().create(kShutterSound);
  if (shutter != 0 && platform::settingOn(settings, platform::DesktopSetting::eventSounds))
    platform_.systemSounds().play(shutter);

  // Reduced motion keeps the sound but shows no flash.
  if (platform::settingOn(settings, platform::DesktopSetting::animations)) {
    platform::Screens& screens = platform_.screens();
    common::Record origin = captureOrigin(screens);
    auto list = screens.screens();
    double top = list.empty() ? 0 : list.front().frame.maxY();
    // The request's top-left area, turned into the bottom-left space of
    // window frames.
    double height = value("height", request, origin);
    platform::Rect frame{value("x", request, origin), top - value("y", request, origin) - height,
                         value("width", request, origin), height};
    platform::FeedbackPanel& panel = platform_.feedbackPanel();
    if (panel.show(frame, kFlashAlpha)) panel.fade(0, kFlashFade, [&panel] { panel.orderOut(); });
  }

  host_.after(kFeedbackLifetime, [this] { host_.exit(0); });
}

}  // namespace grab
