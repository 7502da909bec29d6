#include "frame-squeeze/jpeg_encoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>

// After <cstdio>: the library's header uses FILE without including it.
#include <jpeglib.h>

namespace framesqueeze {
namespace {

// The output buffer is handed to the encoder in windows of this size.
constexpr size_t outputStep = 64 * 1024;

enum class Abandon { none, failed, overflow, stopped };

}  // namespace

struct JpegEncoder::State {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  jpeg_destination_mgr destination{};
  std::jmp_buf jump{};
  Abandon abandon = Abandon::none;
  uint8_t* buffer = nullptr;
  uint8_t* windowEnd = nullptr;
  size_t capacity = 0;  // maxBytes + 1: filling it means the file is too large
  bool created = false;

  static State& of(j_common_ptr cinfo) { return *static_cast<State*>(cinfo->client_data); }

  [[noreturn]] void leave(Abandon why) {
    abandon = why;
    std::longjmp(jump, 1);
  }

  static void errorExit(j_common_ptr cinfo) { of(cinfo).leave(Abandon::failed); }
  static void outputMessage(j_common_ptr) {}  // never a word on standard error

  // The window always ends inside the buffer.
  void openWindow(uint8_t* start) {
    size_t used = static_cast<size_t>(start - buffer);
    destination.next_output_byte = start;
    destination.free_in_buffer = std::min(outputStep, capacity - used);
    windowEnd = start + destination.free_in_buffer;
  }

  static void initDestination(j_compress_ptr cinfo) {
    State& s = of(reinterpret_cast<j_common_ptr>(cinfo));
    s.openWindow(s.buffer);
  }

  // Called as soon as a window is full (not when another byte needs room),
  // so a full buffer of maxBytes + 1 means too large. The encoder may not
  // have brought next_output_byte up to date: the whole window counts.
  static boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    State& s = of(reinterpret_cast<j_common_ptr>(cinfo));
    if (s.windowEnd >= s.buffer + s.capacity) s.leave(Abandon::overflow);
    s.openWindow(s.windowEnd);
    return TRUE;
  }

  static void termDestination(j_compress_ptr) {}
};

std::unique_ptr<JpegEncoder> JpegEncoder::create(size_t maxBytes) {
  auto state = std::unique_ptr<State>(new (std::nothrow) State);
  if (!state) return nullptr;
  std::unique_ptr<JpegEncoder> encoder(new (std::nothrow) JpegEncoder(std::move(state), maxBytes));
  if (!encoder || !encoder->buffer_) return nullptr;
  State& s = *encoder->state_;
  s.cinfo.err = jpeg_std_error(&s.errors);
  s.errors.error_exit = State::errorExit;
  s.errors.output_message = State::outputMessage;
  s.cinfo.client_data = &s;
  if (setjmp(s.jump)) return nullptr;
  jpeg_create_compress(&s.cinfo);
  s.created = true;
  s.destination.init_destination = State::initDestination;
  s.destination.empty_output_buffer = State::emptyOutputBuffer;
  s.destination.term_destination = State::termDestination;
  s.cinfo.dest = &s.destination;
  return encoder;
}

JpegEncoder::JpegEncoder(std::unique_ptr<State> state, size_t maxBytes)
    : state_(std::move(state)),
      maxBytes_(maxBytes),
      buffer_(new (std::nothrow) uint8_t[maxBytes + 1]) {
  state_->buffer = buffer_.get();
  state_->capacity = maxBytes_ + 1;
}

JpegEncoder::~JpegEncoder() {
  if (state_->created) jpeg_destroy_compress(&state_->cinfo);
}

EncodeOutcome JpegEncoder::encode(const FrameView& frame, int quality, const RowGate& rowsReady,
                                  const KeepGoing& keepGoing) {
  State& s = *state_;
  jpeg_compress_struct& cinfo = s.cinfo;
  outputSize_ = 0;
  s.abandon = Abandon::none;
  if (setjmp(s.jump)) {
    jpeg_abort_compress(&cinfo);
    return s.abandon == Abandon::stopped ? EncodeOutcome::stopped : EncodeOutcome::tooLarge;
  }
  cinfo.image_width = frame.width;
  cinfo.image_height = frame.height;
  // The frame's own byte order: no conversion copy before the encoder.
  cinfo.in_color_space = JCS_EXT_BGRX;
  cinfo.input_components = 4;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);

  // One band of rows at a time: the height of an MCU row at 4:2:0.
  constexpr uint32_t band = 16;
  JSAMPROW rows[band];
  while (cinfo.next_scanline < cinfo.image_height) {
    uint32_t first = cinfo.next_scanline;
    uint32_t count = std::min(band, cinfo.image_height - first);
    if (rowsReady && !rowsReady(first + count)) s.leave(Abandon::stopped);
    for (uint32_t i = 0; i < count; ++i) rows[i] = const_cast<JSAMPROW>(frame.row(first + i));
    jpeg_write_scanlines(&cinfo, rows, count);
    // A whole band is a whole MCU row, so the destination is up to date.
    if (keepGoing && !keepGoing(cinfo.next_scanline,
                                static_cast<size_t>(s.destination.next_output_byte - s.buffer)))
      s.leave(Abandon::stopped);
  }
  jpeg_finish_compress(&cinfo);
  outputSize_ = static_cast<size_t>(s.destination.next_output_byte - s.buffer);
  return EncodeOutcome::fits;
}

}  // namespace framesqueeze
