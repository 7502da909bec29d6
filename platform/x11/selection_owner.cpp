#include "platform/x11/selection_owner.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>

#include "platform/linux/clipboard_types.h"

namespace platform::x11 {

using namespace platform::linux_desktop;

namespace {

// A requestor that stops taking chunks is given up on after this long.
constexpr auto kStalledTransfer = std::chrono::seconds(10);

}  // namespace

SelectionOwner::SelectionOwner(Display* display, const std::string& selection,
                               const std::vector<Representation>& item)
    : display_(display),
      selection_(XInternAtom(display, selection.c_str(), False)),
      window_(XCreateSimpleWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, 0)),
      targets_(XInternAtom(display, "TARGETS", False)),
      timestamp_(XInternAtom(display, "TIMESTAMP", False)),
      incr_(XInternAtom(display, "INCR", False)) {
  // Data above one request's worth (and above 256 KiB) goes in chunks.
  long maxRequest = std::max(XExtendedMaxRequestSize(display), XMaxRequestSize(display));
  chunk_ = std::min<size_t>(256 * 1024, static_cast<size_t>(maxRequest) * 4 - 1024);
  for (const auto& representation : item) {
    Atom target = XInternAtom(display, targetForIdentifier(representation.type).c_str(), False);
    bool taken = std::any_of(offers_.begin(), offers_.end(),
                             [&](const Offer& o) { return o.target == target; });
    if (!taken) offers_.push_back({target, &representation.data});
  }
  XSelectInput(display, window_, PropertyChangeMask);
}

SelectionOwner::~SelectionOwner() { XDestroyWindow(display_, window_); }

bool SelectionOwner::acquire() {
  // A zero-length append changes nothing but yields the server's time.
  XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  XWindowEvent(display_, window_, PropertyChangeMask, &event);
  acquired_ = event.xproperty.time;
  XSetSelectionOwner(display_, selection_, window_, acquired_);
  return XGetSelectionOwner(display_, selection_) == window_;
}

bool SelectionOwner::convertInto(Window requestor, Atom property, Atom target) {
  if (target == targets_) {
    std::vector<Atom> list{targets_, timestamp_};
    for (const auto& offer : offers_) list.push_back(offer.target);
    XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
    return true;
  }
  if (target == timestamp_) {
    long time = static_cast<long>(acquired_);
    XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&time), 1);
    return true;
  }
  auto offer = std::find_if(offers_.begin(), offers_.end(),
                            [&](const Offer& o) { return o.target == target; });
  if (offer == offers_.end()) return false;
  const auto& data = *offer->data;
  if (data.size() <= chunk_) {
    XChangeProperty(display_, requestor, property, target, 8, PropModeReplace, data.data(),
                    static_cast<int>(data.size()));
    return true;
  }
  // Incremental: announce the size; each deletion of the property by the
  // requestor asks for the next chunk.
  XSelectInput(display_, requestor, PropertyChangeMask | StructureNotifyMask);
  long size = static_cast<long>(data.size());
  XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&size), 1);
  transfers_[{requestor, property}] = Transfer{&*offer, 0, std::chrono::steady_clock::now()};
  return true;
}

void SelectionOwner::answer(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = display_;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;
  // Requests from before this client owned the selection are refused; a
  // missing property means an old client that wants the target's name.
  bool current = request.time == CurrentTime || request.time >= acquired_;
  Atom property = request.property != None ? request.property : request.target;
  if (request.selection == selection_ && current &&
      convertInto(request.requestor, property, request.target))
    reply.property = property;
  XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(display_);
}

void SelectionOwner::continueTransfer(Window requestor, Atom property) {
  auto found = transfers_.find({requestor, property});
  if (found == transfers_.end()) return;
  auto& transfer = found->second;
  const auto& data = *transfer.offer->data;
  size_t n = std::min(chunk_, data.size() - transfer.offset);
  XChangeProperty(display_, requestor, property, transfer.offer->target, 8, PropModeReplace,
                  data.data() + transfer.offset, static_cast<int>(n));
  transfer.offset += n;
  transfer.lastActivity = std::chrono::steady_clock::now();
  // The zero-length chunk just written ends the transfer.
  if (n == 0) {
    transfers_.erase(found);
    bool more = std::any_of(transfers_.begin(), transfers_.end(),
                            [&](const auto& t) { return t.first.first == requestor; });
    if (!more) XSelectInput(display_, requestor, NoEventMask);
  }
  XFlush(display_);
}

void SelectionOwner::dropTransfers(Window requestor) {
  for (auto it = transfers_.begin(); it != transfers_.end();)
    it = it->first.first == requestor ? transfers_.erase(it) : std::next(it);
}

void SelectionOwner::dropStalledTransfers() {
  auto now = std::chrono::steady_clock::now();
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    if (now - it->second.lastActivity > kStalledTransfer) {
      XSelectInput(display_, it->first.first, NoEventMask);
      it = transfers_.erase(it);
    } else {
      ++it;
    }
  }
  XFlush(display_);
}

void SelectionOwner::serve() {
  XFlush(display_);
  for (;;) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      switch (event.type) {
        case SelectionRequest:
          answer(event.xselectionrequest);
          break;
        case SelectionClear:
          if (event.xselectionclear.selection == selection_) return;
          break;
        case PropertyNotify:
          if (event.xproperty.state == PropertyDelete)
            continueTransfer(event.xproperty.window, event.xproperty.atom);
          break;
        case DestroyNotify:
          dropTransfers(event.xdestroywindow.window);
          break;
        default:
          break;
      }
    }
    if (!transfers_.empty()) dropStalledTransfers();
    pollfd p{ConnectionNumber(display_), POLLIN, 0};
    poll(&p, 1, transfers_.empty() ? -1 : 1000);
  }
}

}  // namespace platform::x11
