/*
 * Fills an InputCheck from what a header look reports and decides whether the file may go on. The
 * declared facts are stored before the tests run, so a refused file still carries its size and,
 * for a PNG, its frame count, which the caller uses in its answer. A header that cannot be read
 * leaves the defaults in place and is not refused here.
 */
#include "core/call/input_limits.h"

#include <lodepng.h>

#include "core/jpg/jpeg_header_look.h"
#include "core/png/png_header_look.h"

namespace {

std::string size_words(uint64_t width, uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

void refuse(InputCheck& check, std::string reason) {
  check.refused = true;
  check.reason = std::move(reason);
}

void check_png(const std::vector<uint8_t>& input, InputCheck& check) {
  const PngHeaderLook look = look_at_png(input);
  if (!look.has_header) return;  // the chunk scan refuses it in its own words
  check.width = look.width;
  check.height = look.height;
  check.frames = look.frames;
  check.sixteen_bit = look.bit_depth == 16;
  check.many_colours = look.colour_type == LCT_RGB || look.colour_type == LCT_RGBA;
  check.raw_bytes = look.raw_bytes;
  check.coded_bytes = look.image_data_bytes;
  check.pixels = uint64_t(look.width) * look.height * look.frames;
  const std::string declared = size_words(look.width, look.height);
  // Without an area there is nothing to weigh the data against, so a zero side is not refused at
  // this point.
  if (look.width == 0 || look.height == 0) return;
  // The frames count together: 300 frames on a 1000 x 1000 canvas are 300,000,000 pixels and are
  // refused, while a single such frame is far below the limit.
  if (check.pixels > kMaxPixels) {
    if (look.frames > 1)
      refuse(check, "an animation of " + std::to_string(look.frames) + " frames on a " + declared +
                        " canvas is " + std::to_string(check.pixels) + " pixels, more than the limit of " +
                        std::to_string(kMaxPixels));
    else
      refuse(check, "the header declares " + declared + " pixels, more than the limit of " +
                        std::to_string(kMaxPixels));
    return;
  }
  // A generous allowance for the zlib header and the first literals.
  if (look.image_data_bytes * kMostDeflateExpansion + 4096 < look.raw_bytes)
    refuse(check, "its image data (" + std::to_string(look.image_data_bytes) + " bytes) cannot hold the " +
                      declared + " image its header declares (" + std::to_string(look.raw_bytes) +
                      " bytes of rows need at least " +
                      std::to_string(look.raw_bytes / kMostDeflateExpansion) + ")");
}

void check_jpeg(const std::vector<uint8_t>& input, InputCheck& check) {
  const JpegHeaderLook look = look_at_jpeg(input);
  if (!look.has_frame) return;  // the decoder refuses it in its own words
  check.width = look.width;
  check.height = look.height;
  check.pixels = uint64_t(look.width) * look.height;
  check.jpeg_blocks = look.blocks;
  check.coded_bytes = look.coded_bytes;
  const std::string declared = size_words(look.width, look.height);
  // The first test that matches gives the reason, so a file over the pixel limit is reported for
  // that even when its data is also too short.
  if (check.pixels > kMaxPixels) {
    refuse(check, "the header declares " + declared + " pixels, more than the limit of " + std::to_string(kMaxPixels));
  } else if (look.scans > kMaxJpegScans) {
    refuse(check, "a JPEG of " + std::to_string(look.scans) + " scans, more than the " +
                      std::to_string(kMaxJpegScans) + " any encoder writes (declared " + declared + ")");
  } else if (look.component_without_dc_scan && look.scans > 0) {
    // A file with no scans at all does not match this test and is weighed by its coded size below.
    refuse(check, "a progressive JPEG whose scans never code every component's DC coefficients (declared " +
                      declared + ")");
  } else if (look.coded_bytes < look.least_coded_bytes) {
    refuse(check, "its coded data (" + std::to_string(look.coded_bytes) + " bytes) cannot hold the " + declared +
                      " image its header declares (" + std::to_string(look.blocks) + " blocks need at least " +
                      std::to_string(look.least_coded_bytes) + " bytes)");
  }
}

}  // namespace

// Kinds other than PNG and JPEG come back unrefused, with 0 pixels and 1 frame.
InputCheck check_input(ImageKind kind, const std::vector<uint8_t>& input) {
  InputCheck check;
  if (kind == ImageKind::kPng) check_png(input, check);
  else if (kind == ImageKind::kJpeg) check_jpeg(input, check);
  return check;
}
