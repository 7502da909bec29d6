// Writing pasteboard items on X11: a forked process owns the selection and
// serves the item after the writing tool has ended.
#pragma once

#include <sys/types.h>

#include <map>

#include "platform/pasteboard_writer.h"
#include "platform/x11/connection.h"

namespace platform::x11 {

class X11PasteboardWriter : public PasteboardWriter {
 public:
  // Without a connection (no X server) every write is refused.
  explicit X11PasteboardWriter(Connection* connection) : connection_(connection) {}
  // Private pasteboards still held are released.
  ~X11PasteboardWriter() override;

  bool writeItem(const std::string& name, const std::vector<Representation>& item) override;
  std::unique_ptr<Pasteboard> reader(const std::string& name) override;
  void release(const std::string& name) override;

  // The selection a pasteboard name stands for.
  static std::string selectionFor(const std::string& name);

 private:
  Connection* connection_;
  std::map<std::string, pid_t> owners_;  // private pasteboards and their serving process
};

}  // namespace platform::x11
