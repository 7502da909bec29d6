// Files that only their owner may read and write, from the first byte on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace common {

// Creates the file exclusively with mode 0600 and writes all bytes with plain
// writes. Never follows a link planted at the path and never replaces an
// existing file. On any failure after creation the file is removed, so the
// path holds either the whole content or nothing. Returns success.
bool writeOwnerOnlyFile(const std::string& path, std::span<const uint8_t> bytes);

// Creates an empty owner-only file exclusively (O_EXCL, O_NOFOLLOW) and
// returns its descriptor, or -1.
int createOwnerOnly(const std::string& path);

// Writes the whole buffer to a descriptor, retrying short writes.
bool writeAllFd(int fd, const void* data, size_t size);

// Reads a whole regular file; false for a missing file, a directory or a
// read error. Files larger than maxBytes are refused.
bool readWholeFile(const std::string& path, std::string& out, size_t maxBytes);

}  // namespace common
