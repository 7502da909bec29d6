#include "platform/linux/portal_screenshot.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/linux/portal_bus.h"
#include "platform/linux/sd_bus_api.h"

namespace platform::linux_desktop {
namespace {

constexpr const char* kObject = kPortalObject;
constexpr const char* kRequest = kPortalRequest;
// Every call the portal answers at once (the dialog's outcome comes later as
// a signal); a portal that does not is treated as absent.
constexpr uint64_t kCallMicroseconds = 5'000'000;

// The "uri" member of a results dictionary, when it is text.
std::optional<std::string> uriOf(sd_bus_message* m) {
  std::optional<std::string> uri;
  if (sd().sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return uri;
  while (sd().sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd().sd_bus_message_read(m, "s", &key) < 0) break;
    const char* text = nullptr;
    if (std::strcmp(key, "uri") == 0 && sd().sd_bus_message_enter_container(m, 'v', "s") > 0) {
      if (sd().sd_bus_message_read(m, "s", &text) >= 0 && text) uri = text;
      sd().sd_bus_message_exit_container(m);
    } else if (sd().sd_bus_message_skip(m, "v") < 0) {
      break;
    }
    if (sd().sd_bus_message_exit_container(m) < 0) break;
  }
  return uri;
}

}  // namespace

struct PortalScreenshot::Pending {
  PortalScreenshot* owner = nullptr;
  std::weak_ptr<Pending> self;
  std::function<void(PortalAnswer)> onAnswer;
  std::string handle;               // the Request object's path
  sd_bus_slot* response = nullptr;  // Response on the path we asked for
  sd_bus_slot* moved = nullptr;     // Response on the path the reply named, if another
  sd_bus_slot* call = nullptr;      // the Screenshot call, until its reply
  bool replied = false;             // the call's reply has come
  bool answered = false;            // the answer is on its way or delivered
  bool closing = false;             // close() came before the reply
  bool dropped = false;             // the caller wants no answer any more

  void stopListening() {
    response = unref(response);
    moved = unref(moved);
  }
  ~Pending() {
    stopListening();
    call = unref(call);
  }

  static int onReply(sd_bus_message* m, void* data, sd_bus_error*);
  static int onResponse(sd_bus_message* m, void* data, sd_bus_error*);
};

class PortalRequestHandle : public PortalRequest {
 public:
  explicit PortalRequestHandle(std::shared_ptr<PortalScreenshot::Pending> pending)
      : pending_(std::move(pending)) {}
  ~PortalRequestHandle() override {
    pending_->dropped = true;
    pending_->stopListening();
  }
  void close() override {
    auto& p = *pending_;
    if (p.answered || p.dropped) return;
    p.dropped = true;
    p.stopListening();
    p.owner->sendClose(p.handle);
    // Until the reply, the request may not exist yet under that path:
    // close it once more when the reply names it.
    if (!p.replied) p.closing = true;
  }

 private:
  std::shared_ptr<PortalScreenshot::Pending> pending_;
};

PortalScreenshot::PortalScreenshot(common::MainQueue& queue) : queue_(queue) {}

PortalScreenshot::~PortalScreenshot() {
  for (auto& weak : open_)
    if (auto p = weak.lock()) {
      p->stopListening();
      p->call = unref(p->call);
    }
  watch_.reset();
  if (bus_) sd().sd_bus_flush_close_unref(bus_);
}

bool PortalScreenshot::available() {
  if (!available_) available_ = probe();
  return *available_;
}

bool PortalScreenshot::probe() {
  bus_ = openSessionBus(kCallMicroseconds);
  if (!bus_) return false;
  // The answer's sender is the name's current owner: the Response signal
  // must come from it.
  auto answer = portalVersion(bus_, "org.freedesktop.portal.Screenshot", kCallMicroseconds);
  portal_ = answer.owner;
  return !portal_.empty() && answer.version >= 2;
}

void PortalScreenshot::startWatching() {
  if (watch_ || lost_) return;
  // The portal leaving the bus ends every dialog it had open; a portal that
  // comes back (restarted on demand) serves the next capture.
  watch_ = BusPump::start(
      queue_, bus_, [this] { process(); },
      [this](const std::string& before, const std::string& after) {
        if (before != portal_ && !portal_.empty()) return;
        // Only an owner that leaves ends the dialogs; one that appears
        // (started on demand for the next capture) ends nothing.
        if (!before.empty() && before == portal_) failOpen();
        portal_ = after;
      });
}

void PortalScreenshot::process() {
  if (!bus_ || lost_) return;
  for (;;) {
    int r = sd().sd_bus_process(bus_, nullptr);
    if (r < 0) {
      lostBus();
      return;
    }
    if (r == 0) return;
  }
}

void PortalScreenshot::lostBus() {
  if (lost_) return;
  lost_ = true;
  if (watch_) watch_->stop();
  failOpen();
}

void PortalScreenshot::failOpen() {
  for (auto& weak : open_)
    if (auto p = weak.lock()) answer(p, {});
  open_.clear();
}

void PortalScreenshot::answer(const std::shared_ptr<Pending>& pending, PortalAnswer result) {
  if (pending->answered) return;
  pending->answered = true;
  // Slots are let go on the queue, never inside their own callback.
  queue_.post([pending, result = std::move(result)] {
    pending->stopListening();
    if (pending->dropped) return;
    pending->onAnswer(result);
  });
}

void PortalScreenshot::sendClose(const std::string& handle) {
  if (!bus_ || lost_ || handle.empty()) return;
  sd().sd_bus_call_method_async(bus_, nullptr, portal_.c_str(), handle.c_str(), kRequest, "Close",
                                nullptr, nullptr, "");
  sd().sd_bus_flush(bus_);
}

int PortalScreenshot::Pending::onReply(sd_bus_message* m, void* data, sd_bus_error*) {
  auto p = static_cast<Pending*>(data)->self.lock();
  if (!p) return 0;
  p->replied = true;
  auto* owner = p->owner;
  if (sd().sd_bus_message_is_method_error(m, nullptr)) {
    if (!p->dropped) owner->answer(p, {});
    return 0;
  }
  const char* handle = nullptr;
  if (sd().sd_bus_message_read(m, "o", &handle) < 0 || !handle) {
    if (!p->dropped) owner->answer(p, {});
    return 0;
  }
  if (p->closing) {
    owner->sendClose(handle);
    return 0;
  }
  // Portals older than the handle_token option put the request elsewhere.
  if (p->handle != handle && !p->answered && !p->dropped) {
    p->handle = handle;
    if (sd().sd_bus_match_signal(owner->bus_, &p->moved, owner->portal_.c_str(), handle, kRequest,
                                 "Response", &Pending::onResponse, p.get()) < 0)
      owner->answer(p, {});
  }
  return 0;
}

int PortalScreenshot::Pending::onResponse(sd_bus_message* m, void* data, sd_bus_error*) {
  auto p = static_cast<Pending*>(data)->self.lock();
  if (!p || p->answered || p->dropped) return 0;
  PortalAnswer result;
  uint32_t response = 2;
  if (sd().sd_bus_message_read(m, "u", &response) >= 0) {
    result.response = response;
    result.uri = uriOf(m);
  }
  p->owner->answer(p, std::move(result));
  return 0;
}

std::unique_ptr<PortalRequest> PortalScreenshot::screenshot(
    std::function<void(PortalAnswer)> onAnswer) {
  auto p = std::make_shared<Pending>();
  p->self = p;
  p->owner = this;
  p->onAnswer = std::move(onAnswer);
  open_.remove_if([](const std::weak_ptr<Pending>& w) { return w.expired(); });
  open_.push_back(p);
  auto handle = std::make_unique<PortalRequestHandle>(p);
  if (!available() || lost_) {
    answer(p, {});
    return handle;
  }
  startWatching();
  if (portal_.empty()) {
    // The portal left the bus (an on-demand portal that crashed): asking the
    // bus for it again starts it anew where the bus can.
    findPortal(p);
    return handle;
  }
  send(p);
  return handle;
}

void PortalScreenshot::findPortal(const std::shared_ptr<Pending>& p) {
  int r = sd().sd_bus_call_method_async(
      bus_, &p->call, kPortal, kObject, "org.freedesktop.DBus.Properties", "Get",
      [](sd_bus_message* m, void* data, sd_bus_error*) {
        auto p = static_cast<Pending*>(data)->self.lock();
        if (!p) return 0;
        auto* owner = p->owner;
        uint32_t version = 0;
        const char* sender = sd().sd_bus_message_get_sender(m);
        bool found = !sd().sd_bus_message_is_method_error(m, nullptr) && sender &&
                     sd().sd_bus_message_read(m, "v", "u", &version) >= 0 && version >= 2;
        std::string name = found ? sender : "";
        // The call's slot is let go on the queue, as every slot is.
        owner->queue_.post([owner, p, name] {
          p->call = unref(p->call);
          if (p->answered || p->dropped) return;
          if (name.empty()) return owner->answer(p, {});
          if (owner->portal_.empty()) owner->portal_ = name;
          owner->send(p);
        });
        return 0;
      },
      p.get(), "ss", "org.freedesktop.portal.Screenshot", "version");
  if (r < 0) return answer(p, {});
  sd().sd_bus_flush(bus_);
  queue_.post([this] { process(); });
  queue_.after(std::chrono::microseconds(kCallMicroseconds) + std::chrono::milliseconds(100),
               [this] { process(); });
}

void PortalScreenshot::send(const std::shared_ptr<Pending>& p) {
  if (lost_ || portal_.empty()) return answer(p, {});

  // The request's path follows from our unique name and the token, so its
  // Response can be subscribed before the call: an answer that comes before
  // the reply is not missed.
  const char* unique = nullptr;
  if (sd().sd_bus_get_unique_name(bus_, &unique) < 0 || !unique || unique[0] != ':') {
    answer(p, {});
    return;
  }
  std::string sender = unique + 1;
  for (char& c : sender)
    if (c == '.') c = '_';
  std::string token =
      "grab_agent_" + std::to_string(::getpid()) + "_" + std::to_string(++requests_);
  p->handle = std::string(kObject) + "/request/" + sender + "/" + token;

  sd_bus_message* call = nullptr;
  int r = sd().sd_bus_match_signal(bus_, &p->response, portal_.c_str(), p->handle.c_str(), kRequest,
                                   "Response", &Pending::onResponse, p.get());
  if (r >= 0)
    r = sd().sd_bus_message_new_method_call(bus_, &call, kPortal, kObject,
                                            "org.freedesktop.portal.Screenshot", "Screenshot");
  if (r >= 0) r = sd().sd_bus_message_append(call, "s", "");
  if (r >= 0)
    r = sd().sd_bus_message_append(call, "a{sv}", 2, "handle_token", "s", token.c_str(),
                                   "interactive", "b", 1);
  if (r >= 0)
    r = sd().sd_bus_call_async(bus_, &p->call, call, &Pending::onReply, p.get(), kCallMicroseconds);
  sd().sd_bus_message_unref(call);
  if (r < 0) {
    answer(p, {});
    return;
  }
  sd().sd_bus_flush(bus_);
  // Messages read while waiting for the subscription are already queued;
  // a reply that never comes is timed out by the next processing pass.
  queue_.post([this] { process(); });
  queue_.after(std::chrono::microseconds(kCallMicroseconds) + std::chrono::milliseconds(100),
               [this] { process(); });
}

}  // namespace platform::linux_desktop
