#include "common/utf8_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ValidUtf8, InvalidBytesBecomeReplacementsAndACutCharacterIsDropped) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::string in;
    bool cutAtEnd;
    size_t maxBytes;
    std::string out;
  };
  const Case cases[] = {
      {"ASCII", "firefox", false, std::string::npos, "firefox"},
      {"valid multi-byte text stays", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", false,
       std::string::npos, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a process name cut inside a character", "abcdefghijklmn\xC3", true, std::string::npos,
       "abcdefghijklmn"},
      {"cut inside a four-byte character", "abcdefghijkl\xF0\x9F\x98", true, std::string::npos,
       "abcdefghijkl"},
      {"an unfinished character at the end of uncut text", "caf\xC3", false, std::string::npos,
       "caf" + fffd},
      {"Latin-1", "caf\xE9 cr\xE8me", false, std::string::npos, "caf" + fffd + " cr" + fffd + "me"},
      {"a lone continuation byte", "a\x80z", false, std::string::npos, "a" + fffd + "z"},
      {"a broken sequence inside cut text is still replaced", "a\xE2\x82z\xC3", true,
       std::string::npos, "a" + fffd + "z"},
      {"overlong form", "\xC0\xAF", false, std::string::npos, fffd + fffd},
      {"surrogate", "\xED\xA0\x80", false, std::string::npos, fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, std::string::npos, fffd + fffd + fffd + fffd},
      {"too long: cut at a character boundary", "ab\xC3\xA9", false, 3, "ab"},
      {"too long: exactly at the limit", "ab\xC3\xA9", false, 4, "ab\xC3\xA9"},
      {"too long: a replacement that does not fit", "ab\xFF", false, 4, "ab"},
      {"empty", "", true, std::string::npos, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(common::validUtf8(c.in, c.cutAtEnd, c.maxBytes), c.out) << c.what;
}

}  // namespace
