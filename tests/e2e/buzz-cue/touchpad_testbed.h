// Made-up kernel touchpads for buzz-cue, presented to libudev through
// umockdev, with their event devices answering force-feedback uploads and
// recording what is played. The test process itself must run under
// umockdev's preload library; the tools it starts inherit it.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace testsupport {

class TouchpadTestbed {
 public:
  struct Spec {
    std::string name;
    std::string properties = "1";     // INPUT_PROP_POINTER
    std::string forceFeedback = "0";  // capabilities/ff
  };
  // What reached an event device, in order: an upload or a play event.
  struct Seen {
    std::string devnode;
    enum class Kind { upload, play } kind;
    int effectId;
    int effectType = 0;  // uploads
    int waveform = 0;    // uploads: the HID usage
    int value = 0;       // plays
    std::chrono::steady_clock::time_point at;
  };

  TouchpadTestbed();
  ~TouchpadTestbed();

  // Adds a touchpad with its event device; returns the event device's node.
  std::string add(const Spec& spec);
  void removeAll();
  std::vector<Seen> seen();

  // For the device handlers (on umockdev's worker thread).
  void record(Seen entry);
  int nextEffectId() { return nextId_++; }

 private:
  UMockdevTestbed* testbed_;
  UMockdevIoctlBase* handler_;
  std::vector<std::string> syspaths_, devnodes_;
  int number_ = 20;
  int nextId_ = 0;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

}  // namespace testsupport
