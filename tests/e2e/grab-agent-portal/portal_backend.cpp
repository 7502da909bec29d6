// A desktop portal back end for the tests: the real xdg-desktop-portal
// frontend forwards each screenshot request here, and the test decides the
// answer. Each request is told on standard output as
//   screenshot HANDLE interactive=true|false
// and answered by one line on standard input:
//   pick PATH   response 0 with a file URI of PATH
//   uri TEXT    response 0 with TEXT as the URI
//   cancel      response 1
//   fail        response 2
//   hold        nothing for now (a later line answers the same request)
// A request the frontend closes is told as "closed HANDLE". The frontend only
// offers screenshots when an Access back end exists too; its dialogs are
// granted at once.
//
// Global shortcuts: each new session is told as
//   session SESSION app=APP_ID
// each bind as
//   bind SESSION ID trigger=PREFERRED_TRIGGER description=DESCRIPTION
// (one line per shortcut) and answered by one line:
//   bound            response 0 with every shortcut asked for
//   bound-without    response 0 with no shortcut
//   bind-cancel      response 1 (the user declined)
// "activate" sends Activated and Deactivated for the last bound shortcut, and
// a session the frontend closes is told as "session-closed SESSION".
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

constexpr const char* kObject = "/org/freedesktop/portal/desktop";

// A screenshot call that still awaits its answer. It owns one reference to the message, which
// reply() drops after answering.
struct Held {
  sd_bus_message* call;
  std::string handle;
};
// Answered in order of arrival: new calls join at the back and reply() takes the front.
std::deque<Held> held;
// Bytes read from standard input that do not yet form a whole line.
std::string input;

struct Shortcut {
  std::string id, description, trigger;
};
// The counterpart of Held for BindShortcuts. The shortcuts are kept because a "bound" answer has
// to list them again.
struct HeldBind {
  sd_bus_message* call;
  std::string session;
  std::vector<Shortcut> shortcuts;
};
std::deque<HeldBind> binds;
sd_bus* bus = nullptr;
// Set by replyBind() when it grants shortcuts and used by activate(), so only the last shortcut of
// the last granted bind can be activated.
std::string lastSession, lastShortcut;

// Flushed per line, since standard output into a pipe is block buffered and the reading test would
// otherwise wait for a line stuck here.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string fileUri(const std::string& path) {
  std::string uri = "file://";
  const char* hex = "0123456789ABCDEF";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-_.~", c)) {
      uri += char(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

// Answers the oldest held screenshot call; with none held the line has no effect. A null uri sends
// an empty result dictionary, which goes with the responses for cancel and fail.
void reply(uint32_t response, const char* uri) {
  if (held.empty()) return;
  Held h = held.front();
  held.pop_front();
  if (uri)
    sd_bus_reply_method_return(h.call, "ua{sv}", response, 1, "uri", "s", uri);
  else
    sd_bus_reply_method_return(h.call, "ua{sv}", response, 0);
  sd_bus_message_unref(h.call);
}

// Answers the oldest held bind. The reply is built by hand because the number of shortcuts is
// known only at run time, while sd-bus format strings need their values spelled out in the call.
void replyBind(uint32_t response, bool withShortcuts) {
  if (binds.empty()) return;
  HeldBind b = binds.front();
  binds.pop_front();
  sd_bus_message* reply = nullptr;
  sd_bus_message_new_method_return(b.call, &reply);
  sd_bus_message_append(reply, "u", response);
  sd_bus_message_open_container(reply, 'a', "{sv}");
  // Only a success carries the "shortcuts" entry. Without shortcuts it is still present, as an
  // empty array; a declined bind returns an empty dictionary.
  if (response == 0) {
    sd_bus_message_open_container(reply, 'e', "sv");
    sd_bus_message_append(reply, "s", "shortcuts");
    sd_bus_message_open_container(reply, 'v', "a(sa{sv})");
    sd_bus_message_open_container(reply, 'a', "(sa{sv})");
    if (withShortcuts) {
      for (auto& s : b.shortcuts) {
        // The trigger asked for is returned as the description of the trigger granted.
        sd_bus_message_append(reply, "(sa{sv})", s.id.c_str(), 2, "description", "s",
                              s.description.c_str(), "trigger_description", "s", s.trigger.c_str());
        lastSession = b.session;
        lastShortcut = s.id;
      }
    }
    // Containers close innermost first: the array, its variant, then the dictionary entry. The
    // outer dictionary closes below for every response.
    sd_bus_message_close_container(reply);
    sd_bus_message_close_container(reply);
    sd_bus_message_close_container(reply);
  }
  sd_bus_message_close_container(reply);
  sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(b.call);
}

// Sends press and release back to back with the same timestamp. The cast matters: the arguments
// are variadic and "t" reads a 64-bit value.
void activate() {
  for (const char* member : {"Activated", "Deactivated"})
    sd_bus_emit_signal(bus, kObject, "org.freedesktop.impl.portal.GlobalShortcuts", member,
                       "osta{sv}", lastSession.c_str(), lastShortcut.c_str(), uint64_t(1000), 0);
}

// Lines that match no branch change nothing, which is how "hold" works: the call stays at the
// front of its queue until a later line answers it.
void command(const std::string& line) {
  if (line == "bound") {
    replyBind(0, true);
  } else if (line == "bound-without") {
    replyBind(0, false);
  } else if (line == "bind-cancel") {
    replyBind(1, false);
  } else if (line == "activate") {
    activate();
  } else if (line.rfind("pick ", 0) == 0) {
    // Skips the five characters of "pick ", so a path may itself contain spaces.
    reply(0, fileUri(line.substr(5)).c_str());
  } else if (line.rfind("uri ", 0) == 0) {
    reply(0, line.substr(4).c_str());
  } else if (line == "cancel") {
    reply(1, nullptr);
  } else if (line == "fail") {
    reply(2, nullptr);
  }
}

// Runs on the event loop whenever standard input is readable. End of input or a read error ends
// the loop, so the process goes away once its test closes the pipe.
int onStdin(sd_event_source* source, int fd, uint32_t, void*) {
  char buffer[4096];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) {
    sd_event_exit(sd_event_source_get_event(source), 0);
    return 0;
  }
  input.append(buffer, size_t(n));
  size_t end;
  // One read may bring several lines or only part of one. Complete lines are run in order and the
  // remainder waits for the next read.
  while ((end = input.find('\n')) != std::string::npos) {
    command(input.substr(0, end));
    input.erase(0, end + 1);
  }
  return 0;
}

// Reports the request and leaves it unanswered until reply(). The strings read here point into the
// message, so the handle is copied into Held.
int screenshot(sd_bus_message* m, void*, sd_bus_error*) {
  const char *handle = nullptr, *app = nullptr, *parent = nullptr;
  // sd-bus turns a negative return into an error reply to the caller.
  if (sd_bus_message_read(m, "oss", &handle, &app, &parent) < 0) return -EINVAL;
  bool interactive = false;
  sd_bus_message_enter_container(m, 'a', "{sv}");
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    sd_bus_message_read(m, "s", &key);
    if (std::strcmp(key, "interactive") == 0) {
      int value = 0;
      // sd-bus stores a boolean as an int, so a bool must not be passed here.
      sd_bus_message_read(m, "v", "b", &value);
      interactive = value;
    } else {
      // An unwanted value still has to be consumed, or the entry could not be closed and the loop
      // would not reach the next one.
      sd_bus_message_skip(m, "v");
    }
    sd_bus_message_exit_container(m);
  }
  // The extra reference keeps the message alive after this handler returns. It is queued before
  // the line is printed, so an answer always finds it.
  held.push_back({sd_bus_message_ref(m), handle});
  say(std::string("screenshot ") + handle + " interactive=" + (interactive ? "true" : "false"));
  return 1;  // answered later
}

// Sessions are accepted at once, unlike binds, and no record of them is kept.
int createSession(sd_bus_message* m, void*, sd_bus_error*) {
  const char *handle = nullptr, *session = nullptr, *app = nullptr;
  if (sd_bus_message_read(m, "oos", &handle, &session, &app) < 0) return -EINVAL;
  say(std::string("session ") + session + " app=" + app);
  return sd_bus_reply_method_return(m, "ua{sv}", 0u, 0);
}

// Prints one line per shortcut but queues a single HeldBind, so one answer settles the whole call.
// A bind with no shortcuts prints nothing and still takes its place in the queue. The arguments
// after the shortcut array are left unread.
int bindShortcuts(sd_bus_message* m, void*, sd_bus_error*) {
  const char *handle = nullptr, *session = nullptr;
  if (sd_bus_message_read(m, "oo", &handle, &session) < 0) return -EINVAL;
  HeldBind bind{sd_bus_message_ref(m), session, {}};
  sd_bus_message_enter_container(m, 'a', "(sa{sv})");
  while (sd_bus_message_enter_container(m, 'r', "sa{sv}") > 0) {
    Shortcut shortcut;
    const char* id = nullptr;
    sd_bus_message_read(m, "s", &id);
    shortcut.id = id;
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char *key = nullptr, *text = nullptr;
      sd_bus_message_read(m, "s", &key);
      // The first letter is enough to tell the two accepted keys apart. A key that is absent
      // leaves its field empty.
      if (std::strcmp(key, "description") == 0 || std::strcmp(key, "preferred_trigger") == 0) {
        sd_bus_message_read(m, "v", "s", &text);
        (key[0] == 'd' ? shortcut.description : shortcut.trigger) = text;
      } else {
        sd_bus_message_skip(m, "v");
      }
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    sd_bus_message_exit_container(m);
    say("bind " + bind.session + " " + shortcut.id + " trigger=" + shortcut.trigger +
        " description=" + shortcut.description);
    bind.shortcuts.push_back(shortcut);
  }
  binds.push_back(bind);
  return 1;  // answered later
}

// Reports success with an empty dictionary, whatever has been bound.
int listShortcuts(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "ua{sv}", 0u, 0);
}

int shortcutsVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                     sd_bus_error*) {
  return sd_bus_message_append(reply, "u", 1u);
}

// Installed as a fallback for a path prefix, so it sees calls to any session object without
// registering each one. Returning 0 leaves other calls to sd-bus; the session is identified by the
// path called.
int sessionCall(sd_bus_message* m, void*, sd_bus_error*) {
  if (!sd_bus_message_is_method_call(m, "org.freedesktop.impl.portal.Session", "Close")) return 0;
  say(std::string("session-closed ") + sd_bus_message_get_path(m));
  return sd_bus_reply_method_return(m, "");
}

// Always answers with response 2, so picking a colour fails.
int pickColor(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "ua{sv}", 2u, 0);
}

int accessDialog(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "ua{sv}", 0u, 0);
}

// Works like sessionCall() for request objects. Closing only reports: the held call stays queued
// and still takes the next answer.
int requestCall(sd_bus_message* m, void*, sd_bus_error*) {
  if (!sd_bus_message_is_method_call(m, "org.freedesktop.impl.portal.Request", "Close")) return 0;
  say(std::string("closed ") + sd_bus_message_get_path(m));
  return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable kScreenshot[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Screenshot", "ossa{sv}", "ua{sv}", screenshot, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PickColor", "ossa{sv}", "ua{sv}", pickColor, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// The signals have to be declared here as well, because sd-bus checks an emitted signal against
// the registered table.
const sd_bus_vtable kShortcuts[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("CreateSession", "oosa{sv}", "ua{sv}", createSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("BindShortcuts", "ooa(sa{sv})sa{sv}", "ua{sv}", bindShortcuts,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ListShortcuts", "oo", "ua{sv}", listShortcuts, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("version", "u", shortcutsVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_SIGNAL("Activated", "osta{sv}", 0),
    SD_BUS_SIGNAL("Deactivated", "osta{sv}", 0),
    SD_BUS_VTABLE_END};

const sd_bus_vtable kAccess[] = {SD_BUS_VTABLE_START(0),
                                 SD_BUS_METHOD("AccessDialog", "osssssa{sv}", "ua{sv}",
                                               accessDialog, SD_BUS_VTABLE_UNPRIVILEGED),
                                 SD_BUS_VTABLE_END};

}  // namespace

// Takes the bus name to own as its one argument. The objects are registered before the name is
// requested, so whoever sees the name can already call them.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  sd_event* event = nullptr;
  if (sd_bus_open_user(&bus) < 0 || sd_event_default(&event) < 0) return 1;
  sd_bus_add_object_vtable(bus, nullptr, kObject, "org.freedesktop.impl.portal.Screenshot",
                           kScreenshot, nullptr);
  sd_bus_add_object_vtable(bus, nullptr, kObject, "org.freedesktop.impl.portal.Access", kAccess,
                           nullptr);
  sd_bus_add_object_vtable(bus, nullptr, kObject, "org.freedesktop.impl.portal.GlobalShortcuts",
                           kShortcuts, nullptr);
  sd_bus_add_fallback(bus, nullptr, "/org/freedesktop/portal/desktop/request", requestCall,
                      nullptr);
  sd_bus_add_fallback(bus, nullptr, "/org/freedesktop/portal/desktop/session", sessionCall,
                      nullptr);
  // Without flags the request fails if another connection owns the name, rather than waiting in
  // line for it.
  if (sd_bus_request_name(bus, argv[1], 0) < 0) return 1;
  sd_bus_attach_event(bus, event, 0);
  sd_event_add_io(event, nullptr, STDIN_FILENO, EPOLLIN, onStdin, nullptr);
  // PortalBus waits for exactly this line before it starts a frontend.
  say("ready");
  sd_event_loop(event);
  sd_bus_flush_close_unref(bus);
  sd_event_unref(event);
  return 0;
}
