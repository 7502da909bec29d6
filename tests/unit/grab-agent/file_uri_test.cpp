/*
 * Checks which URIs grab::fileUriPath() turns into a local path and which it refuses with an empty
 * optional. Scheme and "localhost" match in either case, percent escapes are decoded once to raw
 * bytes, and a query, fragment, bad escape or NUL refuses the whole URI.
 */
#include "grab-agent/file_uri.h"

#include <gtest/gtest.h>

namespace {

TEST(FileUriPath, LocalFileUrisOnly) {
  struct Case {
    std::string uri;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///home/u/Pictures/Screenshot.png", "/home/u/Pictures/Screenshot.png"},
      {"FILE:///tmp/a.png", "/tmp/a.png"},
      {"file://localhost/tmp/a.png", "/tmp/a.png"},
      {"file://LocalHost/tmp/a.png", "/tmp/a.png"},
      {"file:///tmp/Screenshot%20from%202024.png", "/tmp/Screenshot from 2024.png"},
      {"file:///tmp/%C3%A9t%C3%A9.png", "/tmp/\xC3\xA9t\xC3\xA9.png"},
      {"file:///tmp/100%25.png", "/tmp/100%.png"},
      {"file:///tmp/%3Fq%23f.png", "/tmp/?q#f.png"},
      {"file:///", "/"},
      {"file://host/tmp/a.png", std::nullopt},
      {"file:/tmp/a.png", std::nullopt},
      {"file:tmp/a.png", std::nullopt},
      {"file://", std::nullopt},
      {"file://localhost", std::nullopt},
      {"http://localhost/tmp/a.png", std::nullopt},
      {"/tmp/a.png", std::nullopt},
      {"", std::nullopt},
      {"file:///tmp/a.png?x=1", std::nullopt},
      {"file:///tmp/a.png#top", std::nullopt},
      {"file:///tmp/%00.png", std::nullopt},
      {std::string("file:///tmp/a\0b.png", 19), std::nullopt},
      {"file:///tmp/%zz.png", std::nullopt},
      {"file:///tmp/%4", std::nullopt},
      {"file:///tmp/%", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(grab::fileUriPath(c.uri), c.path) << c.uri;
}

}  // namespace
