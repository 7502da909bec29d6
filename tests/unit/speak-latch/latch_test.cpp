// SpeakLatch driven call by call over fake desktop services.
#include "speak-latch/latch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::TapEvent;

// Thrown by FakeHost::exit in place of ending the process. Like a real exit, it keeps the code
// after the call from running, and it carries the status up to Fixture::start, Fixture::deliver or
// the test's own catch.
struct Exited {
  int code;
};
// Thrown in place of entering the main loop, so that run comes back to the test once set-up is
// complete.
struct LoopRunning {};

// A request is only counted and does not change granted, so a test decides the permission once,
// before the tool starts.
class FakeMonitoring : public platform::InputMonitoring {
 public:
  bool granted = true;
  int requests = 0;
  bool preflight() override { return granted; }
  void request() override { ++requests; }
};

// Keeps the callback so that tests can play the system and send events themselves. When create
// fails, nothing is stored.
class FakeTap : public platform::ModifierKeyTap {
 public:
  bool available = true;
  platform::TapCallback callback;
  bool create(platform::TapCallback cb) override {
    if (!available) return false;
    callback = std::move(cb);
    return true;
  }
};

// Hands out its own fakes and records each access, so a test can prove that a service was never
// touched as well as what it was asked.
class FakePlatform : public latch::Platform {
 public:
  FakeMonitoring monitoring;
  FakeTap tap;
  // Gives a null tap, which is a different failure from a tap whose create returns false.
  bool noTap = false;
  int monitoringUses = 0;
  std::vector<bool> tapsAsked;  // useFn of each request
  platform::InputMonitoring& inputMonitoring() override {
    ++monitoringUses;
    return monitoring;
  }
  platform::ModifierKeyTap* eventTap(bool useFn) override {
    tapsAsked.push_back(useFn);
    return noTap ? nullptr : &tap;
  }
};

class FakeHost : public latch::Host {
 public:
  std::vector<std::string> lines;
  std::function<void()> onEnd;
  bool readerStartedAfterReady = false;
  void emit(const common::Record& record) override { lines.push_back(record.dump()); }
  void exit(int code) override { throw Exited{code}; }
  void startInputReader(std::function<void()> end) override {
    // The order is noted at the moment the reader starts, since afterwards the lines alone could
    // not show which came first.
    readerStartedAfterReady = !lines.empty() && lines.back() == R"({"event":"ready"})";
    // Stays empty if the reader is never started; tests use that to check that a denied start does
    // not watch the input.
    onEnd = std::move(end);
  }
  void runLoop() override { throw LoopRunning{}; }
};

// The platform and host are declared before the latch because it is constructed from them and they
// must outlive it.
struct Fixture {
  FakePlatform platform;
  FakeHost host;
  latch::SpeakLatch latch{platform, host};

  // The exit status, or -1 when the main loop was reached.
  int start(std::vector<std::string> args) {
    try {
      latch.run(std::move(args));
    } catch (Exited& e) {
      return e.code;
    } catch (LoopRunning&) {
      return -1;
    }
    // Reached only if run returns by itself. No test expects -2, so that outcome fails every check
    // of the status.
    return -2;
  }
  // Delivers an event; the exit status if it ended the tool, else -1.
  int deliver(const TapEvent& event) {
    try {
      // Needs an earlier start that got as far as creating the tap, because the callback is empty
      // until then.
      platform.tap.callback(event);
    } catch (Exited& e) {
      return e.code;
    }
    return -1;
  }
};

// Lines are compared as whole strings, so spacing and field names are part of what is checked.
const std::string kReady = R"({"event":"ready"})";
const std::string kDown = R"({"event":"down"})";
const std::string kUp = R"({"event":"up"})";
const std::string kDenied = R"({"event":"denied"})";
const std::string kDisabled = R"({"event":"disabled"})";

TEST(SpeakLatchArguments, VectorsThatMatchNoRowEndWithStatusTwoBeforeTouchingTheDesktop) {
  // Near misses of the accepted words: wrong case, other separators, stray spaces or a newline,
  // and too many words. Arguments are neither trimmed nor folded to one case.
  std::vector<std::vector<std::string>> vectors = {
      {},
      {""},
      {"fn", "right-option"},
      {"--permission", "fn"},
      {"fn", "--permission"},
      {"--request", "--request"},
      {"Fn"},
      {"FN"},
      {"right-Option"},
      {"right_option"},
      {"rightoption"},
      {"left-option"},
      {"--fn"},
      {"-permission"},
      {"--permission "},
      {" fn"},
      {"fn\n"},
  };
  for (auto& args : vectors) {
    SCOPED_TRACE(testing::PrintToString(args));
    Fixture f;
    EXPECT_EQ(f.start(args), 2);
    EXPECT_TRUE(f.host.lines.empty());
    // Counts every access to the permission service, so zero rules out even a harmless query.
    EXPECT_EQ(f.platform.monitoringUses, 0);
    EXPECT_TRUE(f.platform.tapsAsked.empty());
  }
}

// Both answers end with status 0, so the caller has to read the line to learn the permission.
TEST(SpeakLatchPermission, QueryWritesTheAnswerAndNeverAsks) {
  for (bool granted : {true, false}) {
    Fixture f;
    f.platform.monitoring.granted = granted;
    EXPECT_EQ(f.start({"--permission"}), 0);
    EXPECT_EQ(f.host.lines,
              std::vector<std::string>{granted ? R"({"granted":true})" : R"({"granted":false})"});
    EXPECT_EQ(f.platform.monitoring.requests, 0);
    EXPECT_TRUE(f.platform.tapsAsked.empty());
  }
}

// The request's outcome is not reported: the status is 0 and nothing is written whether or not
// permission was there already.
TEST(SpeakLatchPermission, RequestAsksOnlyWhenNotGrantedAndWritesNothing) {
  for (bool granted : {true, false}) {
    Fixture f;
    f.platform.monitoring.granted = granted;
    EXPECT_EQ(f.start({"--request"}), 0);
    EXPECT_TRUE(f.host.lines.empty());
    EXPECT_EQ(f.platform.monitoring.requests, granted ? 0 : 1);
  }
}

TEST(SpeakLatchWatch, DeniedWithoutPermissionOrTap) {
  for (const char* key : {"fn", "right-option"}) {
    SCOPED_TRACE(key);
    // Without permission the tool stops before it asks for a tap.
    Fixture noPermission;
    noPermission.platform.monitoring.granted = false;
    EXPECT_EQ(noPermission.start({key}), 0);
    EXPECT_EQ(noPermission.host.lines, std::vector<std::string>{kDenied});
    EXPECT_TRUE(noPermission.platform.tapsAsked.empty());
    EXPECT_FALSE(noPermission.host.onEnd);

    // Permission is there, but the platform has no tap to offer.
    Fixture noSource;
    noSource.platform.noTap = true;
    EXPECT_EQ(noSource.start({key}), 0);
    EXPECT_EQ(noSource.host.lines, std::vector<std::string>{kDenied});

    // A tap exists but cannot be created. To the caller all three failures look alike: one denied
    // line and status 0.
    Fixture refused;
    refused.platform.tap.available = false;
    EXPECT_EQ(refused.start({key}), 0);
    EXPECT_EQ(refused.host.lines, std::vector<std::string>{kDenied});
    EXPECT_FALSE(refused.host.onEnd);
  }
}

// The system can take the tap away while it is being made (on X11: the
// server goes away during set-up).
class VanishingTap : public platform::ModifierKeyTap {
 public:
  bool create(platform::TapCallback callback) override {
    // The event arrives inside create, before its result is known, and create then still reports
    // success. The result alone is therefore not enough to announce readiness.
    callback({TapEvent::Type::tapDisabled});
    return true;
  }
};

TEST(SpeakLatchWatch, ATapDisabledWhileBeingMadeIsDenied) {
  // Replaces only the tap; the permission still comes from the base fake and is granted.
  struct Platform : FakePlatform {
    VanishingTap vanishing;
    platform::ModifierKeyTap* eventTap(bool) override { return &vanishing; }
  } platform;
  FakeHost host;
  latch::SpeakLatch latch(platform, host);
  try {
    latch.run({"right-option"});
    // Fails the test if run simply returns. Reaching the main loop would fail it too, as
    // LoopRunning is not caught here.
    FAIL() << "did not end";
  } catch (Exited& e) {
    EXPECT_EQ(e.code, 0);
  }
  // The same event gives a disabled line once the tool is ready. During set-up it must give
  // denied, with no ready line before it.
  EXPECT_EQ(host.lines, std::vector<std::string>{kDenied});
  EXPECT_FALSE(host.onEnd);
}

// A caller may send or close input as soon as it sees ready, so the line has to be out before the
// reader starts. Status -1 shows that the loop was reached after both.
TEST(SpeakLatchWatch, ReadyComesBeforeTheInputWatchAndTheLoop) {
  for (auto [key, useFn] : {std::pair{"fn", true}, std::pair{"right-option", false}}) {
    Fixture f;
    EXPECT_EQ(f.start({key}), -1);
    EXPECT_EQ(f.host.lines, std::vector<std::string>{kReady});
    EXPECT_TRUE(f.host.readerStartedAfterReady);
    EXPECT_EQ(f.platform.tapsAsked, std::vector<bool>{useFn});
    EXPECT_EQ(f.latch.useFn, useFn);
    EXPECT_FALSE(f.latch.held);
  }
}

TEST(SpeakLatchWatch, EndOfInputEndsWithStatusZeroAndNoLine) {
  Fixture f;
  f.start({"right-option"});
  // The key is left held on purpose: end of input writes no closing up line, unlike a disabled
  // tap.
  f.deliver({TapEvent::Type::flagsChanged, platform::kKeyRightOption,
             platform::kFlagRightOption | platform::kFlagOption});
  f.host.lines.clear();
  try {
    // Calls what the reader would call at end of input.
    f.host.onEnd();
    FAIL() << "did not end";
  } catch (Exited& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_TRUE(f.host.lines.empty());
}

using platform::kFlagFunction;
using platform::kFlagLeftOption;
using platform::kFlagLeftShift;
using platform::kFlagOption;
using platform::kFlagRightOption;
using platform::kFlagShift;
using platform::kKeyFunction;
using platform::kKeyOption;
using platform::kKeyRightOption;
using platform::kKeyShift;

// An event carries the key that changed and all modifier bits after the change, so a release is
// the key's code with its bit cleared.
TapEvent flags(uint32_t key, uint64_t bits) { return {TapEvent::Type::flagsChanged, key, bits}; }
const TapEvent kDisabledEvent{TapEvent::Type::tapDisabled};

// One row of the state table: the watched key, the events in order, the lines expected after
// ready, and the final status.
struct StateCase {
  const char* name;
  const char* key;
  std::vector<TapEvent> events;
  std::vector<std::string> lines;
  int status = -1;  // -1: still running
};

TEST(SpeakLatchWatch, StateTable) {
  // A held Option key sets two bits, one for its side and one shared by both sides.
  const uint64_t leftAlt = kFlagLeftOption | kFlagOption;
  const uint64_t rightAlt = kFlagRightOption | kFlagOption;
  // An event counts only if its key code is the watched one; then that key's own bit decides. With
  // left held, releasing right sends leftAlt: the shared bit is still set but the right one is
  // gone, so an up line follows. Repeated states write nothing. A tap disabled while the key is
  // down first writes the missing up line, so a listener is never left with a key that seems held.
  StateCase cases[] = {
      {"right option down and up",
       "right-option",
       {flags(kKeyRightOption, rightAlt), flags(kKeyRightOption, 0)},
       {kDown, kUp}},
      {"left option alone", "right-option", {flags(kKeyOption, leftAlt), flags(kKeyOption, 0)}, {}},
      {"right option while left option is held",
       "right-option",
       {flags(kKeyOption, leftAlt), flags(kKeyRightOption, leftAlt | rightAlt),
        flags(kKeyRightOption, leftAlt), flags(kKeyOption, 0)},
       {kDown, kUp}},
      // The general Option flag stays set by the left key: only the
      // device-dependent bit counts.
      {"left option released while right is held",
       "right-option",
       {flags(kKeyRightOption, rightAlt), flags(kKeyOption, leftAlt | rightAlt),
        flags(kKeyOption, rightAlt), flags(kKeyRightOption, 0)},
       {kDown, kUp}},
      {"a change of another key with the bit set changes nothing",
       "right-option",
       {flags(kKeyShift, kFlagShift | kFlagLeftShift | rightAlt)},
       {}},
      {"two downs give one line",
       "right-option",
       {flags(kKeyRightOption, rightAlt), flags(kKeyRightOption, rightAlt)},
       {kDown}},
      {"an up while up gives nothing", "right-option", {flags(kKeyRightOption, 0)}, {}},
      {"the fn code with the right option bit is not fn",
       "fn",
       {flags(kKeyFunction, rightAlt)},
       {}},
      {"fn down and up",
       "fn",
       {flags(kKeyFunction, kFlagFunction), flags(kKeyFunction, 0)},
       {kDown, kUp}},
      {"shift while fn is held",
       "fn",
       {flags(kKeyFunction, kFlagFunction), flags(kKeyShift, kFlagFunction | kFlagShift),
        flags(kKeyShift, kFlagFunction), flags(kKeyFunction, 0)},
       {kDown, kUp}},
      {"fn twice",
       "fn",
       {flags(kKeyFunction, kFlagFunction), flags(kKeyFunction, kFlagFunction)},
       {kDown}},
      {"right option is not watched in fn mode",
       "fn",
       {flags(kKeyRightOption, rightAlt), flags(kKeyRightOption, 0)},
       {}},
      {"disabled while up", "right-option", {kDisabledEvent}, {kDisabled}, 0},
      {"disabled while down",
       "right-option",
       {flags(kKeyRightOption, rightAlt), kDisabledEvent},
       {kDown, kUp, kDisabled},
       0},
      {"disabled after down and up",
       "fn",
       {flags(kKeyFunction, kFlagFunction), flags(kKeyFunction, 0), kDisabledEvent},
       {kDown, kUp, kDisabled},
       0},
      {"fn disabled while down",
       "fn",
       {flags(kKeyFunction, kFlagFunction), kDisabledEvent},
       {kDown, kUp, kDisabled},
       0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ASSERT_EQ(f.start({c.key}), -1);
    // Drops the ready line so that the rows list only what the events cause.
    f.host.lines.clear();
    int status = -1;
    for (auto& event : c.events) {
      // Only the last event of a row may end the tool, because an ended tool would receive no
      // more.
      ASSERT_EQ(status, -1) << "an event after the end";
      status = f.deliver(event);
    }
    EXPECT_EQ(f.host.lines, c.lines);
    EXPECT_EQ(status, c.status);
    if (c.status == -1) {
      // While the tool still runs, held must agree with the last line written, and is false when
      // none was.
      EXPECT_EQ(f.latch.held, !c.lines.empty() && c.lines.back() == kDown);
    }
  }
}

}  // namespace
