// Event lines: one compact JSON object and one 0x0A on standard output,
// in the pipe before the call returns.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace common {

using Record = nlohmann::json;

// The compact JSON text of a record, or nothing when the record cannot be
// written faithfully (a non-finite number, text that is not UTF-8).
std::optional<std::string> serializeRecord(const Record& record);

// Text form: buffered standard output, flushed before returning.
void emit(const Record& record);

// Byte form: the JSON bytes and then the newline, each in one unbuffered
// write to file descriptor 1.
void emitBytes(const Record& record);

}  // namespace common
