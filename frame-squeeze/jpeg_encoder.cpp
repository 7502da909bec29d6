#include "frame-squeeze/jpeg_encoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>
#include <vector>

// After <cstdio>: the library's header uses FILE without including it.
#include <jpeglib.h>

#include "frame-squeeze/quantization.h"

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

  // Encoding from a plane of coefficients: the encoder asks for its blocks
  // one MCU row at a time through the memory manager's block-array access,
  // and gets them quantised on the spot, so no whole-frame array of
  // quantised blocks is ever made.
  decltype(jpeg_memory_mgr::access_virt_barray) libraryAccess = nullptr;
  DctPlane* plane = nullptr;
  const JpegEncoder::KeepGoing* keepGoing = nullptr;
  Divisors divisors[2];
  char arrayTags[DctPlane::componentCount] = {};
  std::vector<int16_t> blocks[DctPlane::componentCount];
  JBLOCKROW blockRows[DctPlane::componentCount][2] = {};

  // Set up exactly as an encode from pixels, so headers and tables match;
  // false unless the coefficients' layout (4:2:0 YCbCr, the luma tables on
  // Y, the accurate DCT) and a single sequential scan with fixed Huffman
  // tables and no restart markers are what the encoder will write.
  bool configure(uint32_t width, uint32_t height, int quality) {
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.in_color_space = JCS_EXT_BGRX;
    cinfo.input_components = 4;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    const jpeg_component_info* comp = cinfo.comp_info;
    if (cinfo.num_components != DctPlane::componentCount || comp[0].h_samp_factor != 2 ||
        comp[0].v_samp_factor != 2 || cinfo.dct_method != JDCT_ISLOW || cinfo.optimize_coding ||
        cinfo.arith_code || cinfo.scan_info != nullptr || cinfo.restart_interval != 0 ||
        cinfo.restart_in_rows != 0)
      return false;
    for (int c = 0; c < DctPlane::componentCount; ++c) {
      const int table = c == 0 ? 0 : 1;
      if ((c > 0 && (comp[c].h_samp_factor != 1 || comp[c].v_samp_factor != 1)) ||
          comp[c].quant_tbl_no != table || comp[c].dc_tbl_no != table ||
          comp[c].ac_tbl_no != table || !cinfo.quant_tbl_ptrs[table] ||
          !cinfo.dc_huff_tbl_ptrs[table] || !cinfo.ac_huff_tbl_ptrs[table])
        return false;
    }
    return true;
  }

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

  static JBLOCKARRAY accessBlocks(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION firstRow,
                                  JDIMENSION rowCount, boolean writable) {
    State& s = of(cinfo);
    int component = -1;
    for (int c = 0; c < DctPlane::componentCount; ++c)
      if (array == reinterpret_cast<jvirt_barray_ptr>(&s.arrayTags[c])) component = c;
    if (component < 0 || !s.plane)
      return s.libraryAccess(cinfo, array, firstRow, rowCount, writable);
    const uint32_t rowsPerBand = component == 0 ? 2 : 1;
    const uint32_t band = firstRow / rowsPerBand;
    if (component == 0 && band > 0 && s.keepGoing && *s.keepGoing) {
      // The rows before this band are written, so the output is up to date.
      const size_t written = static_cast<size_t>(s.destination.next_output_byte - s.buffer);
      if (!(*s.keepGoing)(band * DctPlane::bandRows, written)) s.leave(Abandon::stopped);
    }
    if (band >= s.plane->bands() || rowCount > rowsPerBand || !s.plane->ensureBand(band))
      s.leave(Abandon::stopped);
    const uint32_t wide = s.plane->blocksWide(component);
    auto& blocks = s.blocks[component];
    blocks.resize(size_t{wide} * rowsPerBand * DCTSIZE2);
    const Divisors& divisors = s.divisors[component == 0 ? 0 : 1];
    for (uint32_t r = 0; r < rowsPerBand; ++r) {
      int16_t* first = blocks.data() + size_t{r} * wide * DCTSIZE2;
      quantizeBlocks(s.plane->block(component, band * rowsPerBand + r, 0), wide, divisors,
                     reinterpret_cast<int16_t*>(first));
      JBLOCKROW row = reinterpret_cast<JBLOCKROW>(first);
      s.blockRows[component][r] = row;
    }
    return s.blockRows[component];
  }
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
  s.libraryAccess = s.cinfo.mem->access_virt_barray;
  s.cinfo.mem->access_virt_barray = State::accessBlocks;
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

bool JpegEncoder::tables(uint32_t width, uint32_t height, int quality, QualityTables& out) {
  State& s = *state_;
  if (setjmp(s.jump)) return false;
  if (!s.configure(width, height, quality)) return false;
  for (int table = 0; table < 2; ++table) {
    computeDivisors(s.cinfo.quant_tbl_ptrs[table]->quantval, out.divisors[table]);
    const JHUFF_TBL& dc = *s.cinfo.dc_huff_tbl_ptrs[table];
    const JHUFF_TBL& ac = *s.cinfo.ac_huff_tbl_ptrs[table];
    codeLengths(dc.bits, dc.huffval, out.dcLength[table]);
    codeLengths(ac.bits, ac.huffval, out.acLength[table]);
  }
  return true;
}

EncodeOutcome JpegEncoder::encode(DctPlane& plane, int quality, const KeepGoing& keepGoing) {
  State& s = *state_;
  jpeg_compress_struct& cinfo = s.cinfo;
  outputSize_ = 0;
  s.abandon = Abandon::none;
  s.plane = &plane;
  s.keepGoing = &keepGoing;
  if (setjmp(s.jump)) {
    jpeg_abort_compress(&cinfo);
    s.plane = nullptr;
    return s.abandon == Abandon::stopped ? EncodeOutcome::stopped : EncodeOutcome::tooLarge;
  }
  if (!s.configure(plane.width(), plane.height(), quality)) s.leave(Abandon::failed);
  computeDivisors(s.cinfo.quant_tbl_ptrs[0]->quantval, s.divisors[0]);
  computeDivisors(s.cinfo.quant_tbl_ptrs[1]->quantval, s.divisors[1]);
  jvirt_barray_ptr arrays[DctPlane::componentCount];
  for (int c = 0; c < DctPlane::componentCount; ++c)
    arrays[c] = reinterpret_cast<jvirt_barray_ptr>(&s.arrayTags[c]);
  jpeg_write_coefficients(&cinfo, arrays);
  jpeg_finish_compress(&cinfo);
  s.plane = nullptr;
  outputSize_ = static_cast<size_t>(s.destination.next_output_byte - s.buffer);
  return EncodeOutcome::fits;
}

}  // namespace framesqueeze
