// Local paths from file URIs handed over by other programs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace grab {

// The absolute local path a "file://" URI names (host empty or "localhost",
// percent escapes decoded); nothing for any other URI, a query or fragment,
// a broken escape or an escaped NUL byte.
std::optional<std::string> fileUriPath(std::string_view uri);

}  // namespace grab
