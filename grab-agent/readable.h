#pragma once

#include <optional>
#include <string>

namespace grab {

// Whether a file is a decodable image of at least 9 x 9 pixels whose 32 x 32
// reduction spans at least 5 levels in one colour channel (a uniform image,
// such as an all-black capture, is not readable).
bool readable(const std::string& path);

// The same, told apart from a file that does not decode to its end (a
// truncated or broken file): nothing for such a file.
std::optional<bool> readableImage(const std::string& path);

// Whether a file's first image decodes to at least 1 x 1 pixel.
bool decodable(const std::string& path);

}  // namespace grab
