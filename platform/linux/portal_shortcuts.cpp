#include "platform/linux/portal_shortcuts.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/exit.h"
#include "platform/linux/portal_bus.h"
#include "platform/linux/sd_bus_api.h"
#include "platform/linux/shortcut_trigger.h"

namespace platform::linux_desktop {
namespace {

constexpr const char* kObject = kPortalObject;
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequest = kPortalRequest;
constexpr const char* kSession = "org.freedesktop.portal.Session";
// Every call is answered at once; only the bind's Response may wait for the
// user. A portal that does not answer in time counts as absent.
constexpr uint64_t kCallMicroseconds = 5'000'000;
constexpr auto kCallTime = std::chrono::microseconds(kCallMicroseconds);
constexpr std::chrono::seconds kLongestAskDelay{30};
constexpr int kRefused = 3;

// What a Response signal carried that matters here.
struct Answer {
  uint32_t response = 2;
  std::optional<std::string> session;  // "session_handle"
  bool holdsShortcut = false;          // "shortcuts" names ours
};

// The variant at the cursor as text or an object path; the portal has sent
// the session handle as either.
bool readHandle(sd_bus_message* m, std::optional<std::string>& out) {
  for (const char* type : {"o", "s"}) {
    if (sd().sd_bus_message_enter_container(m, 'v', type) <= 0) continue;
    const char* text = nullptr;
    if (sd().sd_bus_message_read(m, type, &text) >= 0 && text) out = text;
    sd().sd_bus_message_exit_container(m);
    return true;
  }
  return false;
}

// Whether the variant at the cursor, a list of bound shortcuts a(sa{sv}),
// names the given one. False when the variant was not such a list and is
// still unread.
bool readShortcuts(sd_bus_message* m, const char* id, bool& holds) {
  if (sd().sd_bus_message_enter_container(m, 'v', "a(sa{sv})") <= 0) return false;
  if (sd().sd_bus_message_enter_container(m, 'a', "(sa{sv})") > 0) {
    while (sd().sd_bus_message_enter_container(m, 'r', "sa{sv}") > 0) {
      const char* name = nullptr;
      if (sd().sd_bus_message_read(m, "s", &name) < 0) break;
      if (name && std::strcmp(name, id) == 0) holds = true;
      if (sd().sd_bus_message_skip(m, "a{sv}") < 0) break;
      if (sd().sd_bus_message_exit_container(m) < 0) break;
    }
    sd().sd_bus_message_exit_container(m);
  }
  sd().sd_bus_message_exit_container(m);
  return true;
}

Answer readAnswer(sd_bus_message* m) {
  Answer answer;
  uint32_t response = 2;
  if (sd().sd_bus_message_read(m, "u", &response) < 0) return answer;
  answer.response = response;
  if (sd().sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return answer;
  while (sd().sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd().sd_bus_message_read(m, "s", &key) < 0 || !key) break;
    std::string_view name(key);
    bool read = false;
    if (name == "session_handle") read = readHandle(m, answer.session);
    if (name == "shortcuts")
      read = readShortcuts(m, PortalShortcuts::kShortcutId, answer.holdsShortcut);
    if (!read && sd().sd_bus_message_skip(m, "v") < 0) break;
    if (sd().sd_bus_message_exit_container(m) < 0) break;
  }
  return answer;
}

}  // namespace

// One portal request in flight: its Response subscription and the call.
struct PortalShortcuts::Call {
  PortalShortcuts* owner = nullptr;
  uint64_t generation = 0;
  bool creating = false;            // CreateSession, else BindShortcuts
  sd_bus_slot* response = nullptr;  // Response on the request's path
  sd_bus_slot* reply = nullptr;     // the method call, until its reply
  ~Call() {
    unref(response);
    unref(reply);
  }
  // Answers go through the queue: slots are let go there, never inside
  // their own callback.
  void post(Answer answer) const {
    auto* self = owner;
    self->queue_.post([self, generation = generation, creating = creating, answer] {
      if (creating)
        self->created(generation, answer.response, answer.session);
      else
        self->boundAnswer(generation, answer.response, answer.holdsShortcut);
    });
  }
};

PortalShortcuts::PortalShortcuts(common::MainQueue& queue) : queue_(queue) {}

PortalShortcuts::~PortalShortcuts() {
  if (exitStep_ >= 0) common::removeExitStep(exitStep_);
  askTimer_.cancel();
  responseTimer_.cancel();
  call_.reset();
  activated_ = unref(activated_);
  watch_.reset();
  if (bus_) sd().sd_bus_flush_close_unref(bus_);
}

bool PortalShortcuts::available() {
  if (!available_) {
    bus_ = openSessionBus(kCallMicroseconds);
    if (bus_) {
      auto answer = portalVersion(bus_, kInterface, kCallMicroseconds);
      portal_ = answer.owner;
      available_ = !portal_.empty() && answer.version >= 1;
    } else {
      available_ = false;
    }
  }
  return *available_;
}

int PortalShortcuts::probeHotKey(uint32_t keyCode, uint32_t modifiers) {
  return available() && shortcutTrigger(keyCode, modifiers) ? 0 : kRefused;
}

void PortalShortcuts::registerHotKey(uint32_t keyCode, uint32_t modifiers,
                                     std::function<void()> onPress,
                                     std::function<void(int)> onResult) {
  unregisterHotKey();
  onPress_ = std::move(onPress);
  onResult_ = std::move(onResult);
  auto trigger = shortcutTrigger(keyCode, modifiers);
  if (!trigger || !available()) return deliver(kRefused);
  trigger_ = *trigger;
  wanted_ = true;
  // However the tool ends, the session goes with it.
  if (exitStep_ < 0) exitStep_ = common::addExitStep([this] { closeSession(); });
  startWatching();
  start();
}

void PortalShortcuts::unregisterHotKey() {
  wanted_ = false;
  askTimer_.cancel();
  responseTimer_.cancel();
  closeSession();
  call_.reset();
  ++generation_;
  phase_ = Phase::idle;
}

std::string PortalShortcuts::nextToken() {
  return "grab_agent_" + std::to_string(::getpid()) + "_" + std::to_string(++requests_);
}

void PortalShortcuts::startWatching() {
  if (watch_ || lost_ || !bus_) return;
  watch_ = BusPump::start(
      queue_, bus_, [this] { process(); },
      [this](const std::string& before, const std::string& after) { portalOwner(before, after); });
  processSoon();
}

void PortalShortcuts::process() {
  if (!bus_ || lost_) return;
  for (;;) {
    int r = sd().sd_bus_process(bus_, nullptr);
    if (r < 0) return lostBus();
    if (r == 0) return;
  }
}

void PortalShortcuts::processSoon() {
  // Messages read while sending are already queued; a reply that never comes
  // is timed out by the later pass.
  queue_.post([this] { process(); });
  queue_.after(kCallTime + std::chrono::milliseconds(100), [this] { process(); });
}

// Without a bus the shortcut is gone for good; the watch goes on without it.
void PortalShortcuts::lostBus() {
  if (lost_) return;
  lost_ = true;
  if (watch_) watch_->stop();
  call_.reset();
  ++generation_;
  phase_ = Phase::idle;
  session_.clear();
  deliver(kRefused);
}

void PortalShortcuts::portalOwner(const std::string& before, const std::string& after) {
  if (portal_.empty()) {
    // A portal appeared.
    if (after.empty()) return;
    portal_ = after;
    askTimer_.cancel();
    start();
    return;
  }
  if (before != portal_) return;
  // Our portal left the bus (and perhaps another took its name): the
  // session and whatever was in flight went with it.
  call_.reset();
  responseTimer_.cancel();
  activated_ = unref(activated_);
  ++generation_;
  phase_ = Phase::idle;
  session_.clear();
  portal_ = after;
  if (onResult_) return deliver(kRefused);
  if (!wanted_) return;
  if (portal_.empty())
    askAgainLater();
  else
    start();
}

// A portal started on demand comes back only when something asks for it.
void PortalShortcuts::askAgainLater() {
  askTimer_.cancel();
  askTimer_ = queue_.after(askDelay_, [this] { askAgain(); });
  askDelay_ = std::min(askDelay_ * 2, kLongestAskDelay);
}

void PortalShortcuts::askAgain() {
  if (!portal_.empty() || !wanted_ || lost_) return;
  int r = sd().sd_bus_call_method_async(
      bus_, nullptr, kPortal, kObject, "org.freedesktop.DBus.Properties", "Get",
      [](sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<PortalShortcuts*>(data);
        const char* sender = sd().sd_bus_message_get_sender(m);
        bool answered = !sd().sd_bus_message_is_method_error(m, nullptr) && sender;
        self->queue_.post([self, answered, sender = std::string(answered ? sender : "")] {
          if (answered)
            self->portalOwner("", sender);
          else if (self->portal_.empty() && self->wanted_)
            self->askAgainLater();
        });
        return 0;
      },
      this, "ss", kInterface, "version");
  if (r < 0) return askAgainLater();
  sd().sd_bus_flush(bus_);
  processSoon();
}

void PortalShortcuts::start() {
  if (!wanted_ || phase_ != Phase::idle || !bus_ || lost_ || portal_.empty()) return;
  // The frontend sends Activated to the session's owner alone; only the
  // portal that holds our session may send it.
  activated_ = unref(activated_);
  sd().sd_bus_match_signal(
      bus_, &activated_, portal_.c_str(), kObject, kInterface, "Activated",
      [](sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<PortalShortcuts*>(data);
        const char *session = nullptr, *id = nullptr;
        uint64_t timestamp = 0;
        if (sd().sd_bus_message_read(m, "ost", &session, &id, &timestamp) < 0) return 0;
        if (!session || !id) return 0;
        self->queue_.post([self, session = std::string(session), id = std::string(id)] {
          if (self->phase_ == Phase::bound && session == self->session_ && id == kShortcutId &&
              self->onPress_)
            self->onPress_();
        });
        return 0;
      },
      this);

  phase_ = Phase::creating;
  ++generation_;
  sd_bus_message* m = nullptr;
  // The session's token stays the same from run to run: a desktop that
  // cannot tell the application by its id keeps the user's choice under it.
  std::string token = nextToken(), sessionToken = "grab_agent";
  int r = sd().sd_bus_message_new_method_call(bus_, &m, portal_.c_str(), kObject, kInterface,
                                              "CreateSession");
  if (r >= 0)
    r = sd().sd_bus_message_append(m, "a{sv}", 2, "handle_token", "s", token.c_str(),
                                   "session_handle_token", "s", sessionToken.c_str());
  bool sent = r >= 0 && call(m, token, true);
  if (m) sd().sd_bus_message_unref(m);
  if (!sent) return fail();
  // Creating a session asks nobody; a portal that does not answer is gone.
  responseTimer_ = queue_.after(kCallTime, [this, generation = generation_] {
    if (generation == generation_ && phase_ == Phase::creating) fail();
  });
}

bool PortalShortcuts::call(sd_bus_message* m, const std::string& token, bool creating) {
  // The request's path follows from our unique name and the token, so its
  // Response is subscribed before the call and cannot be missed.
  const char* unique = nullptr;
  if (sd().sd_bus_get_unique_name(bus_, &unique) < 0 || !unique || unique[0] != ':') return false;
  std::string sender = unique + 1;
  std::replace(sender.begin(), sender.end(), '.', '_');
  std::string path = std::string(kObject) + "/request/" + sender + "/" + token;

  auto c = std::make_unique<Call>();
  c->owner = this;
  c->generation = generation_;
  c->creating = creating;
  int r = sd().sd_bus_match_signal(
      bus_, &c->response, portal_.c_str(), path.c_str(), kRequest, "Response",
      [](sd_bus_message* m, void* data, sd_bus_error*) {
        static_cast<Call*>(data)->post(readAnswer(m));
        return 0;
      },
      c.get());
  if (r >= 0)
    r = sd().sd_bus_call_async(
        bus_, &c->reply, m,
        [](sd_bus_message* m, void* data, sd_bus_error*) {
          // A refused call gets no Response; the request's path is known.
          if (sd().sd_bus_message_is_method_error(m, nullptr)) static_cast<Call*>(data)->post({});
          return 0;
        },
        c.get(), kCallMicroseconds);
  if (r < 0) return false;
  call_ = std::move(c);
  sd().sd_bus_flush(bus_);
  processSoon();
  return true;
}

void PortalShortcuts::created(uint64_t generation, uint32_t response,
                              std::optional<std::string> session) {
  if (generation != generation_ || phase_ != Phase::creating) return;
  responseTimer_.cancel();
  call_.reset();
  if (response != 0 || !session || session->empty()) return fail();
  session_ = *session;
  bind();
}

void PortalShortcuts::bind() {
  phase_ = Phase::binding;
  ++generation_;
  sd_bus_message* m = nullptr;
  std::string token = nextToken();
  int r = sd().sd_bus_message_new_method_call(bus_, &m, portal_.c_str(), kObject, kInterface,
                                              "BindShortcuts");
  if (r >= 0) r = sd().sd_bus_message_append(m, "o", session_.c_str());
  if (r >= 0)
    r = sd().sd_bus_message_append(m, "a(sa{sv})", 1, kShortcutId, 2, "description", "s",
                                   kDescription, "preferred_trigger", "s", trigger_.c_str());
  if (r >= 0) r = sd().sd_bus_message_append(m, "s", "");
  if (r >= 0) r = sd().sd_bus_message_append(m, "a{sv}", 1, "handle_token", "s", token.c_str());
  bool sent = r >= 0 && call(m, token, false);
  if (m) sd().sd_bus_message_unref(m);
  if (!sent) fail();
  // No time limit from here: the desktop may be asking the user.
}

void PortalShortcuts::boundAnswer(uint64_t generation, uint32_t response, bool holdsShortcut) {
  if (generation != generation_ || phase_ != Phase::binding) return;
  call_.reset();
  if (response != 0 || !holdsShortcut) return fail();
  phase_ = Phase::bound;
  askDelay_ = std::chrono::seconds(1);
  deliver(0);
}

// The first registration is refused; a later bind that fails leaves the
// watch without the shortcut until the portal changes again.
void PortalShortcuts::fail() {
  responseTimer_.cancel();
  call_.reset();
  closeSession();
  ++generation_;
  phase_ = Phase::idle;
  deliver(kRefused);
}

void PortalShortcuts::deliver(int status) {
  if (!onResult_) return;
  auto onResult = std::move(onResult_);
  onResult_ = nullptr;
  onResult(status);
}

void PortalShortcuts::closeSession() {
  if (session_.empty()) return;
  std::string session = std::move(session_);
  session_.clear();
  if (!bus_ || lost_ || portal_.empty()) return;
  sd().sd_bus_call_method_async(bus_, nullptr, portal_.c_str(), session.c_str(), kSession, "Close",
                                nullptr, nullptr, "");
  sd().sd_bus_flush(bus_);
}

}  // namespace platform::linux_desktop
