/*
 * Carries requests from a detached reader thread to the main queue: bytes are split into lines,
 * lines are parsed, and accepted requests are posted for play_. An atomic count shared by both
 * sides limits how many wait.
 */
#include "buzz-cue/request_reader.h"

#include <thread>

namespace buzz {

RequestReader::RequestReader(common::MainQueue& queue,
                             std::function<void(const HapticRequest&)> play,
                             std::function<void()> onEnd, size_t backlog)
    : queue_(queue), play_(std::move(play)), onEnd_(std::move(onEnd)), backlog_(backlog) {}

void RequestReader::line(const std::string& text) {
  auto request = parseRequest(text);
  if (!request) return;
  // Only this thread adds to the count, so the check cannot be overtaken.
  if (waiting_.load(std::memory_order_acquire) >= backlog_) return;
  waiting_.fetch_add(1, std::memory_order_acq_rel);
  queue_.post([this, request = *request] {
    // Lowered before playing, so the slot is free once the task starts; with a backlog of 16, a
    // seventeenth waiting request is dropped.
    waiting_.fetch_sub(1, std::memory_order_acq_rel);
    play_(request);
  });
}

void RequestReader::feed(std::string_view data) {
  splitter_.feed(data.data(), data.size(), [this](std::string text) { line(text); });
}

void RequestReader::finish() {
  std::string rest;
  if (splitter_.takeRest(rest)) line(rest);
  onEnd_();
}

void RequestReader::start(int fd) {
  std::thread([this, fd] {
    common::readUntilEnd(fd, [this](const char* data, size_t size) { feed({data, size}); });
    finish();
  }).detach();
}

}  // namespace buzz
