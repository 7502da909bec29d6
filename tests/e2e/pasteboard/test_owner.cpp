/*
 * Forks a process that owns an X selection and answers requests for it from a fixed list of
 * targets. The constructor waits on a pipe until the child reports whether it took the selection,
 * and the child then stays in its event loop until it loses a selection, is told to die
 * mid-transfer, or is killed. Large data goes out by the INCR protocol, with the progress of each
 * transfer kept between events.
 */
#include "tests/e2e/pasteboard/test_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <stdexcept>

namespace testsupport {
namespace {

// One incremental transfer in progress; offset counts the bytes already written to the requestor's
// property.
struct Transfer {
  std::string data;
  Atom type;
  size_t offset = 0;
};

[[noreturn]] void serve(const std::string& display, const OwnerSpec& spec, int ready) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) _exit(1);
  // Xlib's default handler ends the process on a protocol error, such as one caused by a requestor
  // window that has already gone.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom selection = XInternAtom(d, spec.selection.c_str(), False);
  Atom targetsAtom = XInternAtom(d, "TARGETS", False);
  Atom incr = XInternAtom(d, "INCR", False);
  if (spec.clipboardManager) {
    Window m = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD_MANAGER", False), m, CurrentTime);
  }
  XSetSelectionOwner(d, selection, w, CurrentTime);
  char ok = XGetSelectionOwner(d, selection) == w ? 1 : 0;
  if (write(ready, &ok, 1) != 1 || !ok) _exit(1);
  close(ready);
  // Keyed by window and property, so transfers to several requestors can overlap.
  std::map<std::pair<Window, Atom>, Transfer> transfers;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == SelectionClear) _exit(0);
    // The reader deletes the property to ask for the next piece. With chunk 4 and 10 bytes,
    // successive deletions give 4, 4, 2 and then 0 bytes; the empty write marks the end, and only
    // then is the entry dropped.
    if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete) {
      auto found = transfers.find({e.xproperty.window, e.xproperty.atom});
      if (found == transfers.end()) continue;
      auto& t = found->second;
      if (spec.dieMidTransfer && t.offset > 0) _exit(0);
      if (spec.chunkDelayMs) usleep(static_cast<useconds_t>(spec.chunkDelayMs) * 1000);
      size_t n = std::min(spec.chunk, t.data.size() - t.offset);
      XChangeProperty(d, e.xproperty.window, e.xproperty.atom, t.type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(t.data.data() + t.offset),
                      static_cast<int>(n));
      t.offset += n;
      if (n == 0) transfers.erase(found);
      XFlush(d);
      continue;
    }
    if (e.type != SelectionRequest || spec.silent) continue;
    auto& r = e.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    // None tells the requestor that the conversion was refused; it stays so unless a branch below
    // writes the property.
    reply.property = None;
    if (r.target == targetsAtom) {
      std::vector<Atom> list{targetsAtom};
      for (auto& [name, data] : spec.targets) list.push_back(XInternAtom(d, name.c_str(), False));
      XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
      reply.property = r.property;
    } else {
      for (auto& [name, data] : spec.targets) {
        if (XInternAtom(d, name.c_str(), False) != r.target) continue;
        if (spec.chunk && data.size() > spec.chunk) {
          // Deletions on the requestor's window are reported only once selected, so this precedes
          // the INCR announcement that the reader answers by deleting it.
          XSelectInput(d, r.requestor, PropertyChangeMask);
          // Xlib takes format 32 data as an array of long, whatever the width of long.
          long size = static_cast<long>(data.size());
          XChangeProperty(d, r.requestor, r.property, incr, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&size), 1);
          transfers[{r.requestor, r.property}] = Transfer{data, r.target, 0};
        } else {
          XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
        }
        reply.property = r.property;
      }
    }
    XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(d);
  }
}

}  // namespace

TestOwner::TestOwner(const std::string& display, OwnerSpec spec) {
  int fds[2];
  if (pipe(fds)) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    serve(display, spec, fds[1]);
  }
  // With the parent's write end closed, a child that exits early makes the read return 0 instead
  // of blocking.
  close(fds[1]);
  char ok = 0;
  bool ready = read(fds[0], &ok, 1) == 1 && ok == 1;
  close(fds[0]);
  if (!ready) throw std::runtime_error("test owner did not take the selection");
}

TestOwner::~TestOwner() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool TestOwner::running() {
  if (pid_ <= 0) return false;
  if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
    // The child has been reaped here, so its id may be reused; clearing it keeps the destructor
    // from signalling another process.
    pid_ = -1;
    return false;
  }
  return true;
}

}  // namespace testsupport
