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
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

namespace {

constexpr const char* kObject = "/org/freedesktop/portal/desktop";

struct Held {
  sd_bus_message* call;
  std::string handle;
};
std::deque<Held> held;
std::string input;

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

void command(const std::string& line) {
  if (line.rfind("pick ", 0) == 0) {
    reply(0, fileUri(line.substr(5)).c_str());
  } else if (line.rfind("uri ", 0) == 0) {
    reply(0, line.substr(4).c_str());
  } else if (line == "cancel") {
    reply(1, nullptr);
  } else if (line == "fail") {
    reply(2, nullptr);
  }
}

int onStdin(sd_event_source* source, int fd, uint32_t, void*) {
  char buffer[4096];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) {
    sd_event_exit(sd_event_source_get_event(source), 0);
    return 0;
  }
  input.append(buffer, size_t(n));
  size_t end;
  while ((end = input.find('\n')) != std::string::npos) {
    command(input.substr(0, end));
    input.erase(0, end + 1);
  }
  return 0;
}

int screenshot(sd_bus_message* m, void*, sd_bus_error*) {
  const char *handle = nullptr, *app = nullptr, *parent = nullptr;
  if (sd_bus_message_read(m, "oss", &handle, &app, &parent) < 0) return -EINVAL;
  bool interactive = false;
  sd_bus_message_enter_container(m, 'a', "{sv}");
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    sd_bus_message_read(m, "s", &key);
    if (std::strcmp(key, "interactive") == 0) {
      int value = 0;
      sd_bus_message_read(m, "v", "b", &value);
      interactive = value;
    } else {
      sd_bus_message_skip(m, "v");
    }
    sd_bus_message_exit_container(m);
  }
  held.push_back({sd_bus_message_ref(m), handle});
  say(std::string("screenshot ") + handle + " interactive=" + (interactive ? "true" : "false"));
  return 1;  // answered later
}

int pickColor(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "ua{sv}", 2u, 0);
}

int accessDialog(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "ua{sv}", 0u, 0);
}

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

const sd_bus_vtable kAccess[] = {SD_BUS_VTABLE_START(0),
                                 SD_BUS_METHOD("AccessDialog", "osssssa{sv}", "ua{sv}",
                                               accessDialog, SD_BUS_VTABLE_UNPRIVILEGED),
                                 SD_BUS_VTABLE_END};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  sd_bus* bus = nullptr;
  sd_event* event = nullptr;
  if (sd_bus_open_user(&bus) < 0 || sd_event_default(&event) < 0) return 1;
  sd_bus_add_object_vtable(bus, nullptr, kObject, "org.freedesktop.impl.portal.Screenshot",
                           kScreenshot, nullptr);
  sd_bus_add_object_vtable(bus, nullptr, kObject, "org.freedesktop.impl.portal.Access", kAccess,
                           nullptr);
  sd_bus_add_fallback(bus, nullptr, "/org/freedesktop/portal/desktop/request", requestCall,
                      nullptr);
  if (sd_bus_request_name(bus, argv[1], 0) < 0) return 1;
  sd_bus_attach_event(bus, event, 0);
  sd_event_add_io(event, nullptr, STDIN_FILENO, EPOLLIN, onStdin, nullptr);
  say("ready");
  sd_event_loop(event);
  sd_bus_flush_close_unref(bus);
  sd_event_unref(event);
  return 0;
}
