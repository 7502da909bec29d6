// File URLs as the marked item carries them.
#pragma once

#include <optional>
#include <string>

namespace pastestamp {

// The absolute form of a path: a relative one is taken from cwd. Doubled
// slashes and "." segments are dropped (they name the same file); ".." is
// kept, since through a link it may not mean the parent.
std::string absolutePath(const std::string& path, const std::string& cwd);

// "file://" and the absolute path with every byte percent-escaped except
// the unreserved characters (letters, digits, "-", ".", "_", "~") and "/".
std::string fileUrlString(const std::string& absolute);

}  // namespace pastestamp
