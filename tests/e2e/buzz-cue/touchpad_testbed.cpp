/*
 * Presents made-up touchpads to libudev through umockdev and notes the force-feedback traffic that
 * reaches their event devices. add() creates the sysfs entries and the node, then attaches one
 * handler shared by all devices. Uploads arrive in onIoctl and plays in onWrite, and both pass
 * through record() into a list guarded by a mutex, which seen() copies out for the test.
 */
#include "tests/e2e/buzz-cue/touchpad_testbed.h"

#include <linux/input.h>
#include <umockdev.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/linux/haptic_input.h"

namespace testsupport {
namespace {

gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  auto* testbed = static_cast<TouchpadTestbed*>(self);
  if (umockdev_ioctl_client_get_request(client) != EVIOCSFF) return FALSE;
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  GError* error = nullptr;
  UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(ff_effect), &error);
  if (!data) {
    g_clear_error(&error);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return TRUE;
  }
  auto* effect = reinterpret_cast<ff_effect*>(data->data);
  // The kernel picks a slot for id -1 and writes it back.
  if (effect->id == -1) effect->id = static_cast<std::int16_t>(testbed->nextEffectId());
  platform::linux_desktop::HapticEffect haptic;
  // Copied whatever the effect type is, so the waveform means something only for haptic effects.
  // HapticEffect must not outgrow the union.
  std::memcpy(&haptic, &effect->u, sizeof haptic);
  testbed->record({umockdev_ioctl_client_get_devnode(client), TouchpadTestbed::Seen::Kind::upload,
                   effect->id, effect->type, haptic.hid_usage, 0,
                   std::chrono::steady_clock::now()});
  // The caller's ioctl returns only after this, so its upload is already recorded by then.
  umockdev_ioctl_client_complete(client, 0, 0);
  return TRUE;
}

gboolean onWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  auto* testbed = static_cast<TouchpadTestbed*>(self);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  const auto* bytes = arg->data;
  // Takes whole events only: with 24-byte events, a 60-byte write yields those at 0 and 24 and
  // skips the last 12 bytes.
  for (gint at = 0; at + static_cast<gint>(sizeof(input_event)) <= arg->data_len;
       at += sizeof(input_event)) {
    input_event event;
    std::memcpy(&event, bytes + at, sizeof event);
    // The code of an EV_FF event is the effect id. A value of 0, which stops an effect, is
    // recorded as a play too.
    if (event.type == EV_FF)
      testbed->record({umockdev_ioctl_client_get_devnode(client), TouchpadTestbed::Seen::Kind::play,
                       event.code, 0, 0, event.value, std::chrono::steady_clock::now()});
  }
  umockdev_ioctl_client_complete(client, arg->data_len, 0);
  return TRUE;
}

}  // namespace

TouchpadTestbed::TouchpadTestbed() {
  testbed_ = umockdev_testbed_new();
  if (!umockdev_in_mock_environment()) {
    // A throwing constructor never reaches the destructor, so the testbed is released here.
    g_object_unref(testbed_);
    throw std::runtime_error("run under umockdev-wrapper (LD_PRELOAD=libumockdev-preload.so.0)");
  }
  handler_ = umockdev_ioctl_base_new();
  // The handlers keep this raw pointer, so the object must stay at its address while devices are
  // attached.
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(onIoctl), this);
  g_signal_connect(handler_, "handle-write", G_CALLBACK(onWrite), this);
}

TouchpadTestbed::~TouchpadTestbed() {
  removeAll();
  g_object_unref(handler_);
  g_object_unref(testbed_);
}

std::string TouchpadTestbed::add(const Spec& spec) {
  int n = number_++;
  std::string input = "input" + std::to_string(n), event = "event" + std::to_string(n);
  // The first device has n = 20: input20, event20 and 13:84, as evdev minors start at 64.
  std::string devnode = "/dev/input/" + event, dev = "13:" + std::to_string(64 + n);
  gchar* inputPath = umockdev_testbed_add_device(
      testbed_, "input", input.c_str(), nullptr, "name", spec.name.c_str(), "properties",
      spec.properties.c_str(), "capabilities/ff", spec.forceFeedback.c_str(), nullptr, "ID_INPUT",
      "1", "ID_INPUT_TOUCHPAD", "1", nullptr);
  gchar* eventPath = umockdev_testbed_add_device(
      testbed_, "input", event.c_str(), inputPath, "dev", dev.c_str(), nullptr, "DEVNAME",
      devnode.c_str(), "ID_INPUT", "1", "ID_INPUT_TOUCHPAD", "1", nullptr);
  if (!inputPath || !eventPath) throw std::runtime_error("umockdev refused the device");
  // The node itself, which the preload library opens in place of the
  // kernel's; reads, writes and ioctls then go to the handler.
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  std::string node = std::string(root) + devnode;
  g_free(root);
  std::filesystem::create_directories(std::filesystem::path(node).parent_path());
  std::ofstream{node};
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_, devnode.c_str(), handler_, &error)) {
    std::string message = error ? error->message : "?";
    g_clear_error(&error);
    throw std::runtime_error("attach_ioctl: " + message);
  }
  devnodes_.push_back(devnode);
  // Child before parent, the order in which removeAll() takes them away.
  syspaths_.push_back(eventPath);
  syspaths_.push_back(inputPath);
  g_free(eventPath);
  g_free(inputPath);
  return devnode;
}

// Neither the numbering nor the recorded entries are reset, so devices added later get new names.
void TouchpadTestbed::removeAll() {
  for (auto& node : devnodes_) umockdev_testbed_detach_ioctl(testbed_, node.c_str(), nullptr);
  devnodes_.clear();
  for (auto& path : syspaths_) umockdev_testbed_remove_device(testbed_, path.c_str());
  syspaths_.clear();
}

void TouchpadTestbed::record(Seen entry) {
  std::lock_guard lock(mutex_);
  seen_.push_back(std::move(entry));
}

std::vector<TouchpadTestbed::Seen> TouchpadTestbed::seen() {
  std::lock_guard lock(mutex_);
  return seen_;
}

}  // namespace testsupport
