// The watcher as the host runs it on a private X server, with helpers that
// place images through real and stand-in clipboard owners and check what
// the watcher saved.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/image.h"
#include "platform/x11/connection.h"
#include "platform/x11/pasteboard.h"
#include "tests/e2e/paste-watch/saved_event.h"
#include "tests/e2e/pasteboard/test_owner.h"
#include "tests/support/clipboard_test.h"
#include "tests/support/process.h"
#include "tests/support/x_server.h"
#include "tests/unit/paste-watch/image_fixtures.h"

namespace testsupport {

using fixtures::Bytes;

// Long enough for three ticks and a large transfer.
inline constexpr auto kSettle = 1500ms;

class PasteWatchTest : public testsupport::ClipboardTest {
 protected:
  void TearDown() override {
    watcher.reset();
    owners.clear();
    ClipboardTest::TearDown();
  }

  void startWatcher(const std::string& folder, const std::string& cwd = {}) {
    watcher = std::make_unique<Process>(std::vector<std::string>{TOOL_PASTE_WATCH, folder},
                                        server->env(), std::nullopt, cwd);
    // The watcher reads the change count as it starts; give it time to.
    std::this_thread::sleep_for(700ms);
    ASSERT_TRUE(watcher->running());
    countAtStart = clipboard->changeCount();
  }

  // Waits until the owner holds the clipboard; returns the change count the
  // watcher sees for it.
  int64_t awaitOwnerChange(int64_t before) {
    EXPECT_TRUE(eventually([&] { return clipboard->changeCount() != before; }));
    return clipboard->changeCount() - countAtStart;
  }

  int64_t place(const Bytes& bytes, const std::string& target = "image/png") {
    std::string path = dir.file("clip-" + std::to_string(serial++));
    fixtures::writeFile(path, bytes);
    auto before = clipboard->changeCount();
    owners.push_back(
        std::make_unique<Process>(std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection",
                                                           "clipboard", "-t", target, "-i", path},
                                  server->env()));
    return awaitOwnerChange(before);
  }

  int64_t placeOwner(OwnerSpec spec) {
    auto before = clipboard->changeCount();
    standIns.push_back(std::make_unique<TestOwner>(server->display(), std::move(spec)));
    return awaitOwnerChange(before);
  }

  std::vector<std::string> files(const std::string& folder) const {
    std::vector<std::string> names;
    if (!std::filesystem::is_directory(folder)) return names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      names.push_back(e.path().filename());
    return names;
  }

  // Nothing is saved and nothing is said for what was placed last.
  void expectRefused(const std::string& what) {
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(watcher->pendingOutput(), "") << what;
    EXPECT_TRUE(files(out.path()).empty()) << what;
    EXPECT_TRUE(watcher->running()) << what;
  }

  // The next event line, its file checked and then removed.
  // The saved file's bytes are kept in lastSaved.
  nlohmann::json expectSaved(const std::string& what, int64_t changeCount,
                             const common::Image* pixels = nullptr,
                             const std::string& folder = {}) {
    auto event =
        expectSavedEvent(*watcher, folder.empty() ? out.path() : folder, what, pixels, &lastSaved);
    if (!event.is_null()) {
      EXPECT_EQ(event["changeCount"], changeCount) << what;
    }
    return event;
  }

  std::vector<std::unique_ptr<Process>> owners;
  std::vector<std::unique_ptr<TestOwner>> standIns;
  std::unique_ptr<Process> watcher;
  TempDir dir, out;
  int64_t countAtStart = 0;
  int serial = 0;
  Bytes lastSaved;
};

}  // namespace testsupport
