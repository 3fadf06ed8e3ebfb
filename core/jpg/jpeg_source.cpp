#include "core/jpg/jpeg_source.h"

#include "core/engine/jpeg_objects.h"

namespace {

// --- Frames that arm the error exit. Their locals are plain pointers and numbers only. ---

bool read_header(DecompressorRecord* d, const uint8_t* data, size_t size) {
  if (setjmp(d->error.jump)) return false;
  d->create();
  jpeg_mem_src(&d->info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d->info, TRUE);
  return true;
}

// A warning while the entropy-coded data is read (truncated data, a bad Huffman code, lost
// markers) means the coefficients are not all the file's own.
bool read_arrays(DecompressorRecord* d, jvirt_barray_ptr** arrays, bool* clean) {
  if (setjmp(d->error.jump)) return false;
  const long warnings_before = d->info.err->num_warnings;
  *arrays = jpeg_read_coefficients(&d->info);
  *clean = d->info.err->num_warnings == warnings_before;
  return *arrays != nullptr;
}

// Reads the whole file into the coefficient buffer, decodes the final picture until a pixel with
// R != G or G != B shows, and leaves the coefficients readable.
bool read_buffered_testing_grey(DecompressorRecord* d, jvirt_barray_ptr** arrays, bool* grey, bool* clean) {
  if (setjmp(d->error.jump)) return false;
  d->info.buffered_image = TRUE;
  const long warnings_before = d->info.err->num_warnings;
  jpeg_start_decompress(&d->info);
  int status = JPEG_SUSPENDED + 1;
  while (status != JPEG_REACHED_EOI && status != JPEG_SUSPENDED) status = jpeg_consume_input(&d->info);
  *clean = d->info.err->num_warnings == warnings_before;
  jpeg_start_output(&d->info, d->info.input_scan_number);
  const JDIMENSION row_width = d->info.output_width * JDIMENSION(d->info.output_components);
  JSAMPARRAY row = (*d->info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d->info), JPOOL_IMAGE,
                                                row_width, 1);
  *grey = true;
  while (*grey && d->info.output_scanline < d->info.output_height) {
    jpeg_read_scanlines(&d->info, row, 1);
    const JSAMPLE* p = row[0];
    for (JDIMENSION x = 0; x < d->info.output_width; ++x, p += 3)
      if (p[0] != p[1] || p[1] != p[2]) {
        *grey = false;
        break;
      }
  }
  jpeg_finish_output(&d->info);
  *arrays = jpeg_read_coefficients(&d->info);
  return *arrays != nullptr;
}

}  // namespace

JpegSource::JpegSource(const uint8_t* data, size_t size, bool quiet_warnings)
    : data_(data), size_(size), d_(std::make_unique<DecompressorRecord>(quiet_warnings)) {}

JpegSource::~JpegSource() = default;

DecompressorRecord* JpegSource::header() {
  if (state_ == State::fresh) {
    const bool ok = data_ && size_ > 0 && read_header(d_.get(), data_, size_);
    state_ = ok ? State::header : State::failed;
  }
  return state_ == State::failed ? nullptr : d_.get();
}

bool JpegSource::test_grey_progressive(bool* grey) {
  if (!header() || state_ != State::header) return false;
  const jpeg_decompress_struct& info = d_->info;
  if (!info.progressive_mode || info.num_components != 3) return false;
  bool clean = false;
  jvirt_barray_ptr* arrays = nullptr;
  if (!read_buffered_testing_grey(d_.get(), &arrays, grey, &clean)) {
    state_ = State::failed;
    return false;
  }
  arrays_ = arrays;
  finish_reading(clean);
  return true;
}

jvirt_barray_ptr* JpegSource::coefficients() {
  if (state_ == State::coefficients) return arrays_;
  if (!header() || state_ != State::header) return nullptr;
  bool clean = false;
  jvirt_barray_ptr* arrays = nullptr;
  if (!read_arrays(d_.get(), &arrays, &clean)) {
    state_ = State::failed;
    return nullptr;
  }
  arrays_ = arrays;
  return finish_reading(clean) ? arrays_ : nullptr;
}

bool JpegSource::finish_reading(bool clean) {
  // The fingerprint is taken before any encoder sees the blocks.
  if (!clean || !view_coefficients(d_.get(), arrays_, &view_)) {
    arrays_ = nullptr;
    state_ = State::failed;
    return false;
  }
  state_ = State::coefficients;
  return true;
}
