// A headless sway session shared by a suite, with the test's own reader of
// the seat's clipboard and helpers that copy through the real Wayland and X
// clipboard clients, focus native and X windows, and check what paste-watch
// saved.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/image.h"
#include "platform/wayland/data_control_pasteboard.h"
#include "tests/e2e/paste-watch/saved_event.h"
#include "tests/support/process.h"
#include "tests/support/sway_session.h"
#include "tests/unit/paste-watch/image_fixtures.h"

namespace testsupport {

using fixtures::Bytes;

// Long enough for three ticks and a large transfer.
inline constexpr auto kSettle = 1500ms;

class WaylandClipboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!SwaySession::installed()) return;
    session = new SwaySession(1);
    // The test's own clients (the reader below) find the session as the
    // tools do.
    for (const auto& [key, value] : session->env()) ::setenv(key.c_str(), value.c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }

  void SetUp() override {
    if (!session) GTEST_SKIP() << "sway or Xwayland is not installed";
    auto control = platform::wayland::DataControl::connect();
    ASSERT_TRUE(control);
    clipboard =
        std::make_unique<platform::wayland::DataControlPasteboard>(std::move(control), nullptr);
  }
  void TearDown() override {
    // The tools never write to standard error.
    if (watcher) {
      EXPECT_EQ(watcher->errors(), "");
    }
    watcher.reset();
    owners.clear();
    windows.clear();
    clipboard.reset();
  }

  static std::map<std::string, std::string> env() { return session->env(); }

 public:
  static std::map<std::string, std::string> sessionEnv() { return session->env(); }

 protected:
  void startWatcher(const std::string& folder,
                    const std::map<std::string, std::string>& overrides = {}) {
    auto watcherEnv = env();
    for (const auto& [key, value] : overrides) watcherEnv[key] = value;
    watcher =
        std::make_unique<Process>(std::vector<std::string>{TOOL_PASTE_WATCH, folder}, watcherEnv);
    // The watcher reads the change count as it starts; give it time to.
    std::this_thread::sleep_for(700ms);
    ASSERT_TRUE(watcher->running());
  }

  // Waits until the clipboard changes after before.
  void awaitChange(int64_t before) {
    EXPECT_TRUE(eventually([&] { return clipboard->changeCount() != before; }));
  }

  // Copies through wl-copy (which serves until replaced).
  void copy(const Bytes& bytes, const std::string& mimeType = "image/png", bool primary = false) {
    auto before = clipboard->changeCount();
    std::vector<std::string> argv = {"/usr/bin/wl-copy", "--foreground", "-t", mimeType};
    if (primary) argv.push_back("--primary");
    owners.push_back(
        std::make_unique<Process>(argv, env(), std::string(bytes.begin(), bytes.end())));
    if (!primary) awaitChange(before);
  }

  // Copies through xclip, an X client on Xwayland.
  void copyFromX(const Bytes& bytes) {
    std::string path = dir.file("x-clip-" + std::to_string(serial++));
    fixtures::writeFile(path, bytes);
    auto before = clipboard->changeCount();
    owners.push_back(std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t",
                                 "image/png", "-i", path},
        env()));
    awaitChange(before);
  }

  // Offers the types through the tests' own owner, behaving by mode.
  void offer(const std::string& mode, const Bytes& bytes, const std::vector<std::string>& types) {
    std::string path = dir.file("offer-" + std::to_string(serial++));
    fixtures::writeFile(path, bytes);
    std::vector<std::string> argv = {DATA_CONTROL_SOURCE, mode, path};
    argv.insert(argv.end(), types.begin(), types.end());
    auto before = clipboard->changeCount();
    owners.push_back(std::make_unique<Process>(argv, env()));
    ASSERT_EQ(owners.back()->readLine(5s), "ready");
    awaitChange(before);
  }

  // The focused window's app_id (native) or class (X), from sway's tree.
  std::string focused() const {
    auto tree = session->query("get_tree");
    std::string found;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
      if (node.value("focused", false)) {
        if (node.contains("app_id") && node["app_id"].is_string()) found = node["app_id"];
        if (node.contains("window_properties"))
          found = node["window_properties"].value("class", "");
      }
      for (const char* key : {"nodes", "floating_nodes"})
        if (node.contains(key))
          for (const auto& child : node[key]) walk(child);
    };
    auto json = nlohmann::json::parse(tree, nullptr, false);
    if (!json.is_discarded()) walk(json);
    return found;
  }

  // Opens a native window (foot) with the app_id and waits until it has the focus.
  void focusNative(const std::string& appId) {
    windows.push_back(std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/foot", "--app-id=" + appId, "sleep", "60"}, env()));
    ASSERT_TRUE(eventually([&] { return focused() == appId; }, 10s)) << focused();
  }

  // Opens an X window (xmessage) with the class name and waits until it has the focus.
  void focusX(const std::string& name) {
    windows.push_back(std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/xmessage", "-name", name, "-timeout", "60", "x"},
        env()));
    ASSERT_TRUE(eventually([&] { return focused() == "Xmessage"; }, 10s)) << focused();
  }

  std::vector<std::string> files(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      names.push_back(e.path().filename());
    return names;
  }

  // Nothing is saved and nothing is said for what was copied last.
  void expectRefused(const std::string& what, Millis settle = kSettle) {
    std::this_thread::sleep_for(settle);
    EXPECT_EQ(watcher->pendingOutput(), "") << what;
    EXPECT_TRUE(files(out.path()).empty()) << what;
    EXPECT_TRUE(watcher->running()) << what;
  }

  // The next event line, its file checked (and removed).
  nlohmann::json expectSaved(const std::string& what, const common::Image* pixels = nullptr) {
    return expectSavedEvent(*watcher, out.path(), what, pixels);
  }

  static inline SwaySession* session = nullptr;
  std::unique_ptr<platform::wayland::DataControlPasteboard> clipboard;
  std::vector<std::unique_ptr<Process>> owners, windows;
  std::unique_ptr<Process> watcher;
  TempDir dir, out;
  int serial = 0;
};

}  // namespace testsupport
