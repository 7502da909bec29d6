#include "platform/x11/pasteboard.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/clipboard_types.h"

namespace platform::x11 {

using namespace platform::linux_desktop;

namespace {

// A list of offered targets longer than this is no honest answer.
constexpr size_t kMaxTargetsBytes = 4096 * 4;

struct Match {
  Window watchWindow;
  Window transferWindow;
  Atom selection;
  int fixesBase;
};

bool isOwnerChange(const XEvent& event, const Match& m) {
  if (m.fixesBase < 0 || event.type != m.fixesBase + XFixesSelectionNotify) return false;
  const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
  return notify.window == m.watchWindow && notify.selection == m.selection;
}

Bool matchOwnerChange(Display*, XEvent* event, XPointer arg) {
  return isOwnerChange(*event, *reinterpret_cast<Match*>(arg)) ? True : False;
}

// Everything a read waits for: owner changes and the transfer window's own
// selection and property events. Other events stay queued for their owners.
Bool matchTransfer(Display*, XEvent* event, XPointer arg) {
  const auto& m = *reinterpret_cast<Match*>(arg);
  if (isOwnerChange(*event, m)) return True;
  if (event->type != SelectionNotify && event->type != PropertyNotify) return False;
  return event->xany.window == m.transferWindow ? True : False;
}

}  // namespace

struct X11Pasteboard::Watch {
  Window window = None;
  Atom selection = None;
  int fixesBase = -1;
  int64_t count = 0;
};

X11Pasteboard::X11Pasteboard(Connection& connection, const std::string& selection,
                             std::chrono::milliseconds timeout)
    : connection_(connection),
      display_(connection.display()),
      selection_(connection.atom(selection)),
      manager_(connection.atom("CLIPBOARD_MANAGER")),
      property_(connection.atom("DEV_VELMORA_SELECTION")),
      incr_(connection.atom("INCR")),
      timeout_(timeout),
      watch_(std::make_shared<Watch>()) {
  watch_->selection = selection_;
  watch_->window = XCreateWindow(display_, connection.root(), -1, -1, 1, 1, 0, CopyFromParent,
                                 InputOnly, CopyFromParent, 0, nullptr);
  int errorBase = 0;
  int major = 5, minor = 0;
  if (XFixesQueryExtension(display_, &watch_->fixesBase, &errorBase) &&
      XFixesQueryVersion(display_, &major, &minor)) {
    XFixesSelectSelectionInput(display_, watch_->window, selection_,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  } else {
    watch_->fixesBase = -1;
  }
  renewTransferWindow();
  // Owner changes that reach the connection's own dispatch count as well;
  // each event is taken from the queue once, so none counts twice.
  connection.addHandler([watch = watch_](XEvent& event) {
    Match m{watch->window, None, watch->selection, watch->fixesBase};
    if (watch->window != None && isOwnerChange(event, m)) ++watch->count;
  });
  XSync(display_, False);
}

X11Pasteboard::~X11Pasteboard() {
  XDestroyWindow(display_, watch_->window);
  XDestroyWindow(display_, transferWindow_);
  watch_->window = None;
  XFlush(display_);
}

void X11Pasteboard::countOwnerChanges() {
  Match m{watch_->window, transferWindow_, selection_, watch_->fixesBase};
  XEvent event;
  while (XCheckIfEvent(display_, &event, matchOwnerChange, reinterpret_cast<XPointer>(&m)))
    ++watch_->count;
}

void X11Pasteboard::renewTransferWindow() {
  // A read that was given up on may still have an owner writing into the old
  // window; a new window cuts it off for good.
  Window old = transferWindow_;
  transferWindow_ = XCreateWindow(display_, connection_.root(), -1, -1, 1, 1, 0, CopyFromParent,
                                  InputOnly, CopyFromParent, 0, nullptr);
  XSelectInput(display_, transferWindow_, PropertyChangeMask);
  if (old == None) return;
  XDestroyWindow(display_, old);
  XSync(display_, False);
  Match m{watch_->window, old, selection_, watch_->fixesBase};
  XEvent event;
  while (XCheckIfEvent(display_, &event, matchTransfer, reinterpret_cast<XPointer>(&m)))
    if (isOwnerChange(event, m)) ++watch_->count;
}

int64_t X11Pasteboard::changeCount() {
  // One round trip so that every owner change the server made before this
  // call is in the queue, then count them.
  XSync(display_, False);
  countOwnerChanges();
  connection_.scheduleDispatch();  // other services' events read meanwhile
  return watch_->count;
}

size_t X11Pasteboard::itemCount() {
  return XGetSelectionOwner(display_, selection_) != None ? 1 : 0;
}

bool X11Pasteboard::heldByClipboardManager() {
  Window owner = XGetSelectionOwner(display_, selection_);
  Window manager = XGetSelectionOwner(display_, manager_);
  if (owner == None || manager == None) return false;
  // A manager may hold the two selections with different windows; the
  // server gives each client its own range of resource ids.
  const uint32_t mask = xcb_get_setup(connection_.xcb())->resource_id_mask;
  return (owner & ~Window{mask}) == (manager & ~Window{mask});
}

bool X11Pasteboard::waitForEvent(std::chrono::steady_clock::time_point deadline, XEvent& event) {
  Match m{watch_->window, transferWindow_, selection_, watch_->fixesBase};
  for (;;) {
    if (XCheckIfEvent(display_, &event, matchTransfer, reinterpret_cast<XPointer>(&m))) {
      if (isOwnerChange(event, m)) ++watch_->count;
      return true;
    }
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    XFlush(display_);
    pollfd p{connection_.fd(), POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return false;
    // Reads what arrived into the queue; a lost server ends the process in
    // the connection's handler.
    if (ready > 0) XEventsQueued(display_, QueuedAfterReading);
  }
}

X11Pasteboard::Take X11Pasteboard::takeProperty(Atom& type, std::vector<uint8_t>& out,
                                                size_t maxBytes) {
  // One request reads and deletes the property: asking for one 32-bit unit
  // more than the budget allows shows a property that is too large without
  // reading it in full.
  size_t budget = maxBytes - std::min(maxBytes, out.size());
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  long units = static_cast<long>(std::min<size_t>(budget / 4 + 1, 0x7fffffff / 4));
  if (XGetWindowProperty(display_, transferWindow_, property_, 0, units, True, AnyPropertyType,
                         &type, &format, &count, &left, &data) != Success ||
      type == None) {
    if (data) XFree(data);
    return Take::Missing;
  }
  // Xlib hands out 16- and 32-bit items as shorts and longs; keep them as
  // the packed items they were on the wire.
  size_t unit = format == 32 ? 4 : format == 16 ? 2 : 1;
  size_t size = static_cast<size_t>(count) * unit;
  Take result = Take::Ok;
  if (left != 0 || size > budget) {
    result = Take::TooLarge;
  } else if (unit == 1) {
    out.insert(out.end(), data, data + size);
  } else {
    for (unsigned long i = 0; i < count; ++i) {
      if (unit == 4) {
        auto v = static_cast<uint32_t>(reinterpret_cast<unsigned long*>(data)[i]);
        uint8_t bytes[4];
        std::memcpy(bytes, &v, 4);
        out.insert(out.end(), bytes, bytes + 4);
      } else {
        auto v = static_cast<uint16_t>(reinterpret_cast<unsigned short*>(data)[i]);
        uint8_t bytes[2];
        std::memcpy(bytes, &v, 2);
        out.insert(out.end(), bytes, bytes + 2);
      }
    }
  }
  if (data) XFree(data);
  return result;
}

std::optional<X11Pasteboard::Reply> X11Pasteboard::convert(Atom target, size_t maxBytes) {
  // Leftovers of earlier reads (our own deletions) are of no interest.
  {
    Match m{watch_->window, transferWindow_, selection_, watch_->fixesBase};
    XEvent event;
    while (XCheckIfEvent(display_, &event, matchTransfer, reinterpret_cast<XPointer>(&m)))
      if (isOwnerChange(event, m)) ++watch_->count;
  }
  // The owner must answer, and then send each further chunk, within the
  // timeout; the whole transfer gets at most three times that.
  auto start = std::chrono::steady_clock::now();
  auto overall = start + 3 * timeout_;
  auto nextDeadline = [&] {
    return std::min(overall, std::chrono::steady_clock::now() + timeout_);
  };
  auto deadline = start + timeout_;
  XDeleteProperty(display_, transferWindow_, property_);
  XConvertSelection(display_, selection_, target, property_, transferWindow_, CurrentTime);

  auto giveUp = [this]() -> std::optional<Reply> {
    renewTransferWindow();
    return std::nullopt;
  };
  XEvent event;
  for (;;) {
    if (!waitForEvent(deadline, event)) return giveUp();
    // The owner went away or was replaced: what it was sending is no longer
    // the contents.
    if (event.type != SelectionNotify && event.type != PropertyNotify) return giveUp();
    if (event.type == SelectionNotify && event.xselection.selection == selection_) break;
  }
  if (event.xselection.property == None) return std::nullopt;

  Reply reply;
  switch (takeProperty(reply.type, reply.bytes, maxBytes)) {
    case Take::Ok:
      break;
    case Take::TooLarge:
      return giveUp();
    case Take::Missing:
      return std::nullopt;
  }
  if (reply.type != incr_) return reply;

  // Incremental transfer: the property held a lower bound of the size, and
  // deleting it asks for the first chunk. A zero-length chunk ends it.
  if (reply.bytes.size() >= 4) {
    uint32_t lowerBound = 0;
    std::memcpy(&lowerBound, reply.bytes.data(), 4);
    if (lowerBound > maxBytes) return giveUp();
  }
  reply.bytes.clear();
  reply.type = None;
  deadline = nextDeadline();
  for (;;) {
    if (!waitForEvent(deadline, event)) return giveUp();
    if (event.type != SelectionNotify && event.type != PropertyNotify) return giveUp();
    if (event.type != PropertyNotify || event.xproperty.atom != property_ ||
        event.xproperty.state != PropertyNewValue)
      continue;
    size_t before = reply.bytes.size();
    Atom type = None;
    switch (takeProperty(type, reply.bytes, maxBytes)) {
      case Take::Ok:
        break;
      case Take::TooLarge:
        return giveUp();
      case Take::Missing:
        continue;  // a stale notice; the chunk is still to come
    }
    if (reply.type == None) reply.type = type;
    if (reply.bytes.size() == before) return reply;
    deadline = nextDeadline();
  }
}

std::optional<std::vector<std::string>> X11Pasteboard::targets() {
  auto reply = convert(connection_.atom("TARGETS"), kMaxTargetsBytes);
  if (!reply || (reply->type != XA_ATOM && reply->type != connection_.atom("TARGETS")))
    return std::nullopt;
  std::vector<Atom> atoms;
  for (size_t i = 0; i + 4 <= reply->bytes.size(); i += 4) {
    uint32_t value;
    std::memcpy(&value, reply->bytes.data() + i, 4);
    if (value != None) atoms.push_back(value);
  }
  std::vector<std::string> names;
  if (!atoms.empty()) {
    std::vector<char*> raw(atoms.size(), nullptr);
    // Names of invalid atoms come back empty; those targets are skipped.
    XGetAtomNames(display_, atoms.data(), static_cast<int>(atoms.size()), raw.data());
    for (char* name : raw) {
      if (!name) continue;
      names.emplace_back(name);
      XFree(name);
    }
  }
  cachedTargets_ = names;
  cachedAt_ = watch_->count;
  return names;
}

std::optional<std::vector<std::string>> X11Pasteboard::itemTypes() {
  auto offered = targets();
  connection_.scheduleDispatch();
  if (!offered) return std::nullopt;
  return identifiersForTargets(*offered);
}

std::optional<std::vector<uint8_t>> X11Pasteboard::dataForType(const std::string& type,
                                                               size_t maxBytes) {
  countOwnerChanges();
  if (!cachedTargets_ || cachedAt_ != watch_->count) targets();
  if (!cachedTargets_ || cachedAt_ != watch_->count) return std::nullopt;
  const auto& offered = *cachedTargets_;
  auto isOffered = [&](const std::string& t) {
    return std::find(offered.begin(), offered.end(), t) != offered.end();
  };
  std::optional<std::string> target;
  for (const auto& candidate : targetsForIdentifier(type))
    if (isOffered(candidate)) {
      target = candidate;
      break;
    }
  if (!target) {
    for (const auto& t : offered)
      if (identifierForTarget(t) == type) {
        target = t;
        break;
      }
  }
  if (!target) return std::nullopt;
  auto reply = convert(connection_.atom(*target), maxBytes);
  connection_.scheduleDispatch();
  if (!reply) return std::nullopt;
  return std::move(reply->bytes);
}

}  // namespace platform::x11
