// Owning an X selection and answering conversion requests for one item
// until another client takes the selection.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/pasteboard_writer.h"

namespace platform::x11 {

class SelectionOwner {
 public:
  // The display and the item must stay for the owner's life (the item is
  // served in place, not copied); nothing else may read the display's events
  // meanwhile.
  SelectionOwner(Display* display, const std::string& selection,
                 const std::vector<Representation>& item);
  ~SelectionOwner();
  SelectionOwner(const SelectionOwner&) = delete;
  SelectionOwner& operator=(const SelectionOwner&) = delete;

  // Takes the selection with a real server timestamp; true once the server
  // names this owner.
  bool acquire();
  // Answers requests until the selection is taken by another client.
  void serve();

 private:
  struct Offer {
    Atom target;
    const std::vector<uint8_t>* data;
  };
  struct Transfer {
    const Offer* offer;
    size_t offset = 0;
    std::chrono::steady_clock::time_point lastActivity;
  };
  void answer(const XSelectionRequestEvent& request);
  bool convertInto(Window requestor, Atom property, Atom target);
  void continueTransfer(Window requestor, Atom property);
  void dropTransfers(Window requestor);
  void dropStalledTransfers();

  Display* display_;
  Atom selection_;
  Window window_;
  Time acquired_ = CurrentTime;
  Atom targets_, timestamp_, incr_;
  size_t chunk_;
  std::vector<Offer> offers_;
  std::map<std::pair<Window, Atom>, Transfer> transfers_;
};

}  // namespace platform::x11
