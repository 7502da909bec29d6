/*
 * Feeds tables of paths to two path helpers and compares the results with exact strings.
 */
#include "paste-stamp/file_url.h"

#include <gtest/gtest.h>

namespace {

TEST(FileUrl, EscapesAllButUnreservedAndSlash) {
  // Escaping works byte by byte with upper-case hex, so a two-byte character such as C3 A4 becomes
  // %C3%A4, and bytes that are not valid UTF-8 still get an escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a/b.png", "file:///a/b.png"},
      {"/Users/x/My Shot.png", "file:///Users/x/My%20Shot.png"},
      {"/t/AZaz09-._~", "file:///t/AZaz09-._~"},
      {"/t/#?%;=&+,:@!$'()*[]", "file:///t/%23%3F%25%3B%3D%26%2B%2C%3A%40%21%24%27%28%29%2A%5B%5D"},
      {"/t/\"<>\\^`{|}", "file:///t/%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"/t/\xC3\xA4\xE2\x82\xAC.png", "file:///t/%C3%A4%E2%82%AC.png"},  // UTF-8 bytes
      {"/t/\x01\x7F\xFF", "file:///t/%01%7F%FF"},
      {"/", "file:///"},
  };
  for (const auto& [path, url] : cases) EXPECT_EQ(pastestamp::fileUrlString(path), url) << path;
}

TEST(FileUrl, AbsolutePathFromRelative) {
  struct Case {
    std::string path, cwd, absolute;
  };
  // "." parts and doubled slashes are dropped, while ".." is kept.
  const std::vector<Case> cases = {
      {"/abs/x.png", "/cwd", "/abs/x.png"},
      {"x.png", "/home/u", "/home/u/x.png"},
      {"./shots/x.png", "/home/u", "/home/u/shots/x.png"},
      {"a//b/./c.png", "/home/u/", "/home/u/a/b/c.png"},
      {"../x.png", "/home/u", "/home/u/../x.png"},  // through a link ".." is not the parent
      {"x.png", "/", "/x.png"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pastestamp::absolutePath(c.path, c.cwd), c.absolute) << c.path;
}

}  // namespace
