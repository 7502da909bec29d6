// Writing pasteboard items in a Wayland session: a forked process offers the
// item through the data-control protocol as the seat's clipboard and serves
// it after the writing tool has ended, until another client replaces it.
#pragma once

#include <functional>

#include "platform/pasteboard_writer.h"

namespace platform::wayland {

class DataControlPasteboardWriter : public PasteboardWriter {
 public:
  // The protocol offers only the seat's clipboard and primary selection,
  // both seen by every client; private pasteboards go to the writer that
  // privateBoards gives when one is first used: a private channel the session
  // has (X selections of their own name on Xwayland). Where it gives none, a
  // private pasteboard takes an item and holds nothing: its reader finds no
  // pasteboard.
  using PrivateBoards = std::function<PasteboardWriter*()>;
  explicit DataControlPasteboardWriter(PrivateBoards privateBoards)
      : openPrivateBoards_(std::move(privateBoards)) {}

  bool writeItem(const std::string& name, const std::vector<Representation>& item) override;
  std::unique_ptr<Pasteboard> reader(const std::string& name) override;
  void release(const std::string& name) override;

 private:
  PasteboardWriter* privateBoards();

  PrivateBoards openPrivateBoards_;
  PasteboardWriter* privateBoards_ = nullptr;
  bool privateBoardsOpened_ = false;
};

}  // namespace platform::wayland
