/*
 * Feeds libpng's progressive reader a PNG put together from pieces: signature, IHDR and optional
 * saved chunks at the start, image data through feed, and a fixed IEND at the finish. During those
 * feeds libpng calls on_info once the header is complete, then on_row, which writes into the
 * caller's FrameTarget. An error jumps back to process, feed then destroys the reader, and later
 * feeds fail until a new start.
 */
#include "core/apng/frame_decoder.h"

#include <png.h>

namespace {

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr uint8_t kIend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

// The engine prints nothing: errors only return to the caller's setjmp, warnings are dropped.
void silent_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void silent_warning(png_structp, png_const_charp) {}

// The transformations must be set before png_read_update_info, because the size check needs the
// row length after them. Output is four bytes a pixel, so a row 100 pixels wide needs a stride of
// at least 400.
void on_info(png_structp png, png_infop info) {
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const FrameTarget* target = static_cast<const FrameTarget*>(png_get_progressive_ptr(png));
  if (png_get_rowbytes(png, info) > target->stride || png_get_image_height(png, info) > target->rows)
    png_error(png, "frame larger than the canvas");
}

// An interlaced image delivers rows once per pass, and row is null where a pass brings nothing
// new. Combining keeps the pixels that earlier passes already wrote.
void on_row(png_structp png, png_bytep row, png_uint_32 row_number, int) {
  const FrameTarget* target = static_cast<const FrameTarget*>(png_get_progressive_ptr(png));
  if (row == nullptr || row_number >= target->rows) return;
  png_progressive_combine_row(png, target->pixels + size_t(row_number) * target->stride, row);
}

// The only place a libpng error lands; nothing here has a destructor.
bool process(png_structp png, png_infop info, const uint8_t* data, size_t size) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_process_data(png, info, const_cast<png_bytep>(data), size);
  return true;
}

bool create(png_structp* png_out, png_infop* info_out, FrameTarget* target) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, silent_error, silent_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Covers the setup calls below. Both pointers are set before setjmp and not changed after it, so
  // their values are still defined when an error jumps back here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Rewritten fdAT chunks keep their old CRC, so CRCs are not checked at all.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  // Damaged or missing image data must fail the frame rather than leave rows blank.
  png_set_benign_errors(png, 0);
  png_set_progressive_read_fn(png, target, on_info, on_row, nullptr);
  *png_out = png;
  *info_out = info;
  return true;
}

}  // namespace

FrameDecoder::~FrameDecoder() { destroy(); }

// Clearing the pointers makes a second call harmless, as happens when feed has failed and the
// destructor runs later.
void FrameDecoder::destroy() {
  if (!png_) return;
  png_structp png = static_cast<png_structp>(png_);
  png_infop info = static_cast<png_infop>(info_);
  png_destroy_read_struct(&png, &info, nullptr);
  png_ = nullptr;
  info_ = nullptr;
}

bool FrameDecoder::feed(const uint8_t* data, size_t size) {
  if (!png_) return false;
  if (process(static_cast<png_structp>(png_), static_cast<png_infop>(info_), data, size)) return true;
  destroy();
  return false;
}

bool start_frame_decoder(FrameDecoder& decoder, const uint8_t* ihdr_chunk,
                         const std::vector<uint8_t>& saved_chunks, bool with_chunks,
                         FrameTarget* target) {
  decoder.destroy();
  png_structp png = nullptr;
  png_infop info = nullptr;
  if (!create(&png, &info, target)) return false;
  decoder.png_ = png;
  decoder.info_ = info;
  // 25 bytes are the 4-byte length, 4-byte type, 13 data bytes and 4-byte CRC.
  if (!decoder.feed(kSignature, sizeof kSignature) || !decoder.feed(ihdr_chunk, 25)) return false;
  if (with_chunks && !saved_chunks.empty() && !decoder.feed(saved_chunks.data(), saved_chunks.size()))
    return false;
  return true;
}

unsigned finish_frame_decoder(FrameDecoder& decoder) {
  if (!decoder.active()) return 1;
  const bool ok = decoder.feed(kIend, sizeof kIend);
  decoder.destroy();
  return ok ? 0 : 1;
}
