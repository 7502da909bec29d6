/*
 * Turns a file URI into a path in one pass: scheme and host are checked and cut off, then the rest
 * is copied byte by byte with its escapes decoded. Any refusal gives no value, so a caller never
 * sees part of a path.
 */
#include "grab-agent/file_uri.h"

#include <cctype>

namespace grab {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> fileUriPath(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.size() < scheme.size() || !equalsIgnoringCase(uri.substr(0, scheme.size()), scheme))
    return std::nullopt;
  uri.remove_prefix(scheme.size());
  size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = uri.substr(0, slash);
  // Only this machine's files can be read.
  if (!host.empty() && !equalsIgnoringCase(host, "localhost")) return std::nullopt;
  std::string_view encoded = uri.substr(slash);
  std::string path;
  path.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    // A file URI's path escapes these; bare, they start a query or fragment.
    if (c == '?' || c == '#' || c == '\0') return std::nullopt;
    if (c != '%') {
      path += c;
      continue;
    }
    // Both digits must exist before they are read: in "/%4", i is 1 and 1 + 2 reaches the size 3.
    if (i + 2 >= encoded.size()) return std::nullopt;
    int high = hexValue(encoded[i + 1]), low = hexValue(encoded[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    char decoded = static_cast<char>(high * 16 + low);
    if (decoded == '\0') return std::nullopt;
    path += decoded;
    // Decoded bytes are not scanned again, so "%2541" becomes "%41", not "A".
    i += 2;
  }
  return path;
}

}  // namespace grab
