// paste-watch's report of a saved screenshot and the file behind it, checked
// the same way whichever clipboard the image came from.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "common/image.h"
#include "tests/support/process.h"
#include "tests/unit/paste-watch/image_fixtures.h"

namespace testsupport {

// The watcher's next event line with its file in `folder` checked (name,
// owner-only mode, the pixels when given) and then removed; the file's bytes
// go to *bytes when asked for. Nothing when no line came.
inline nlohmann::json expectSavedEvent(Process& watcher, const std::string& folder,
                                       const std::string& what, const common::Image* pixels,
                                       fixtures::Bytes* bytes = nullptr) {
  auto line = watcher.readLine(std::chrono::seconds(10));
  EXPECT_TRUE(line) << what;
  if (!line) return {};
  auto event = nlohmann::json::parse(*line);
  EXPECT_EQ(event.size(), 3u) << *line;
  EXPECT_EQ(event["image"], true) << what;
  std::string name = event["name"];
  EXPECT_TRUE(std::regex_match(
      name, std::regex("Screenshot-clipboard-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.png")))
      << name;
  std::string path = folder + "/" + name;
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << what;
  EXPECT_EQ(st.st_mode & 07777, 0600u) << what;
  auto content = fixtures::readFile(path);
  auto saved = common::decodeImage(content, 40'000'000, common::Alpha::straight);
  EXPECT_TRUE(saved) << what;
  if (saved && pixels) {
    EXPECT_EQ(saved->width, pixels->width);
    EXPECT_EQ(saved->height, pixels->height);
    EXPECT_TRUE(saved->rgba == pixels->rgba) << what;
  }
  std::filesystem::remove(path);
  if (bytes) *bytes = std::move(content);
  return event;
}

}  // namespace testsupport
