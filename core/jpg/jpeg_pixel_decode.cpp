#include "core/jpg/jpeg_pixel_decode.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "core/engine/jpeg_objects.h"
#include "core/jpg/jpeg_segment_views.h"

namespace {

// Header and start of decompression. Plain locals only: the error exit long-jumps here.
// header_warnings receives the warnings the header alone gave; later ones concern the image data
// (a multi-scan file is read whole by jpeg_start_decompress).
bool start(DecompressorRecord* d, const std::vector<uint8_t>* input, unsigned scale, long* header_warnings) {
  if (setjmp(d->error.jump)) return false;
  d->create();
  jpeg_mem_src(&d->info, input->data(), static_cast<unsigned long>(input->size()));
  jpeg_read_header(&d->info, TRUE);
  *header_warnings = d->info.err->num_warnings;
  d->info.scale_num = 1;
  d->info.scale_denom = scale;
  if (d->info.num_components == 1) d->info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d->info);
  return true;
}

// Reads rows until `height` are stored, keeping the first row_bytes of each decoded scanline.
bool read_rows(DecompressorRecord* d, uint8_t* pixels, uint32_t height, size_t row_bytes) {
  // The jump target set in start died when that function returned, so it has to be set again
  // before further library calls.
  if (setjmp(d->error.jump)) return false;
  const JDIMENSION full = d->info.output_width * JDIMENSION(d->info.output_components);
  // The library rounds scaled sizes up while the caller rounds down, so a full scanline can be
  // wider than what is kept. At 1/8, 1001 pixels decode to 126, of which 125 are copied. The
  // buffer belongs to the image pool and is freed with the decompressor.
  JSAMPARRAY row = (*d->info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d->info), JPOOL_IMAGE, full, 1);
  for (uint32_t y = 0; y < height && d->info.output_scanline < d->info.output_height; ++y) {
    jpeg_read_scanlines(&d->info, row, 1);
    std::memcpy(pixels + static_cast<size_t>(y) * row_bytes, row[0], row_bytes);
  }
  return true;
}

}  // namespace

bool decode_jpeg(const std::vector<uint8_t>& input, unsigned scale, bool save_segments, bool quiet_warnings,
                 DecodedJpeg& out) {
  // The segments stay in the input: the library keeps no copy of them.
  out.segments.clear();
  if (save_segments && !find_app_segments(input.data(), input.size(), true, quiet_warnings, out.segments))
    return false;
  auto d = std::make_unique<DecompressorRecord>(quiet_warnings);
  long header_warnings = 0;
  if (input.empty() || !start(d.get(), &input, scale, &header_warnings)) return false;
  const jpeg_decompress_struct& info = d->info;
  out.header_width = info.image_width;
  out.header_height = info.image_height;
  out.width = info.image_width / scale;
  out.height = info.image_height / scale;
  out.channels = info.output_components;
  out.components = info.num_components;
  out.chroma_subsampled = info.comp_info[0].h_samp_factor == 2 || info.comp_info[0].v_samp_factor == 2;
  if (out.width == 0 || out.height == 0 || out.width > info.output_width) return false;
  const uint64_t count = uint64_t(out.width) * out.height;
  if (count > std::numeric_limits<uint32_t>::max()) return false;  // the Job counts pixels in 32 bits
  const size_t row_bytes = size_t(out.width) * out.channels;
  try {
    out.pixels.assign(row_bytes * out.height, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!read_rows(d.get(), out.pixels.data(), out.height, row_bytes)) return false;
  out.damaged = d->info.err->num_warnings != header_warnings;
  return true;
}
