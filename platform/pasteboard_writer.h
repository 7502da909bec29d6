// Writing to a pasteboard: one item with several representations, on the
// general pasteboard or on a private one of its own name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pasteboard.h"

namespace platform {

// The name that stands for the system's general pasteboard.
inline constexpr const char* kGeneralPasteboard = "";

// One representation of an item: a type identifier and its bytes.
struct Representation {
  std::string type;
  std::vector<uint8_t> data;
};

class PasteboardWriter {
 public:
  virtual ~PasteboardWriter() = default;
  // Replaces the named pasteboard's contents with one item whose
  // representations keep the given order. A private pasteboard is made when
  // it does not exist yet. True when the pasteboard took the item.
  virtual bool writeItem(const std::string& name, const std::vector<Representation>& item) = 0;
  // A reader of the named pasteboard, independent of this writer (as another
  // process would see it); nothing when the pasteboard cannot be reached.
  virtual std::unique_ptr<Pasteboard> reader(const std::string& name) = 0;
  // Discards a private pasteboard and what it holds.
  virtual void release(const std::string& name) = 0;
};

}  // namespace platform
