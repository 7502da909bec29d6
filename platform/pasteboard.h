// The system's pasteboard as the tools see it: a change count, the type
// identifiers of the current item, and bounded reads of its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The identifiers the pasteboard uses for well-known representations.
inline constexpr const char* kPngType = "public.png";
inline constexpr const char* kTiffType = "public.tiff";
inline constexpr const char* kFileUrlType = "public.file-url";
inline constexpr const char* kHtmlType = "public.html";
inline constexpr const char* kPlainTextType = "public.utf8-plain-text";

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // Takes a new value whenever the contents are replaced.
  virtual int64_t changeCount() = 0;
  // How many items the current contents hold.
  virtual size_t itemCount() = 0;
  // The type identifiers of the one current item (nothing when there is none).
  virtual std::optional<std::vector<std::string>> itemTypes() = 0;
  // The item's data for a type; nothing when the type is missing, the owner
  // does not answer in time, or more than maxBytes would arrive.
  virtual std::optional<std::vector<uint8_t>> dataForType(const std::string& type,
                                                          size_t maxBytes) = 0;
  // Whether the current contents are held by the desktop's clipboard manager
  // rather than by the application that copied them. A manager takes the
  // contents over to keep them alive (when that application exits, or all
  // the time), serving the same data again.
  virtual bool heldByClipboardManager() { return false; }
};

}  // namespace platform
