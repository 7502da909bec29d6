/*
 * Turns records into single JSON lines on standard output, through stdio in emit or straight to
 * the descriptor in emitBytes. A record that cannot be serialized produces no output, not even a
 * newline.
 */
#include "common/event_line.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace common {
namespace {

// The JSON library would dump NaN or infinity as null, so nested arrays and objects are searched
// too, and one such number rejects the record.
bool allFinite(const Record& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const auto& member : value) {
      if (!allFinite(member)) return false;
    }
  }
  return true;
}

void writeAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A pipe may take only part: after 40 of 100 bytes, the loop continues with the remaining 60.
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

std::optional<std::string> serializeRecord(const Record& record) {
  if (!allFinite(record)) return std::nullopt;
  try {
    // Strict error handling: text that is not UTF-8 throws instead of being
    // replaced, so such a record is dropped whole.
    return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

void emit(const Record& record) {
  auto text = serializeRecord(record);
  if (!text) return;
  text->push_back('\n');
  std::fwrite(text->data(), 1, text->size(), stdout);
  std::fflush(stdout);
}

void emitBytes(const Record& record) {
  auto text = serializeRecord(record);
  if (!text) return;
  writeAll(text->data(), text->size());
  writeAll("\n", 1);
}

}  // namespace common
