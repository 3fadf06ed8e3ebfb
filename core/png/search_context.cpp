/*
 * Provides the steps that the trials of a lossless search share: encoding to a candidate, rating
 * it by size, decoding it back into the working image and deciding on parallel sections. A failure
 * is rated kNoResult, the largest uint32_t, so a plain less-than comparison rejects it.
 * encode_main and decode_into_image both use main_state, so a decode affects the settings a later
 * encode_main starts from.
 */
#include "core/png/search_context.h"

#include "core/engine/job.h"
#include "libs/png_encoder/encoder_entries.h"

namespace {

constexpr uint32_t kForkPixels = 65536;     // below, a trial encode takes about a millisecond

}  // namespace

SearchContext::SearchContext(std::vector<uint8_t>& result_bytes, std::vector<uint8_t>& rgba, Job& job_record)
    : job(job_record), image(rgba), result(result_bytes) {
  main_state.deadline_ns = job_record.deadline_ns;
}

uint32_t candidate_size(const std::vector<uint8_t>& png) {
  // The upper bound keeps the cast exact: a stream of 4 GiB plus 100 bytes would otherwise count
  // as 100 and win.
  if (png.size() < kSmallestCandidate || png.size() >= kNoResult) return kNoResult;
  return uint32_t(png.size());
}

uint32_t candidate_size(unsigned status, const std::vector<uint8_t>& png) {
  return status == 0 ? candidate_size(png) : kNoResult;
}

uint32_t encode_candidate(std::vector<uint8_t>& out, const std::vector<uint8_t>& image, const Job& job,
                          EncoderState& state, const PaletteOrderParams& params, unsigned* status) {
  out.clear();
  const unsigned err = encode_pixels(out, image, job.width, job.height, state, params);
  if (err != 0) out.clear();
  if (status) *status = err;
  return candidate_size(err, out);
}

uint32_t encode_main(std::vector<uint8_t>& out, SearchContext& c) {
  c.palette_source = &c.main_state;
  return encode_candidate(out, c.image, c.job, c.main_state, c.tuning);
}

bool decode_into_image(SearchContext& c, const std::vector<uint8_t>& png) {
  if (candidate_size(png) == kNoResult) return false;
  // Decoding goes to a local buffer, so a failure or a size mismatch leaves the image untouched.
  std::vector<uint8_t> pixels;
  unsigned width = 0;
  unsigned height = 0;
  if (decode_png(pixels, png, c.main_state, width, height) != 0) return false;
  // Our own stream of the same image: anything else would be a fault, and the image is kept.
  if (width != c.job.width || height != c.job.height) return false;
  c.image.swap(pixels);
  return true;
}

bool fork_pays(const Job& job) { return job.image_threads > 1 && job.pixel_count >= kForkPixels; }

bool fork_fits(const Job& job) { return fork_pays(job) && job.pixel_count <= job.fork_pixel_limit; }

// Changes only the PNG-side mode; info_raw and the encoder's auto_convert stay as the caller set
// them.
void force_png_color_type(EncoderState& state, unsigned color_type) {
  LodePNGColorMode& color = state.info_png.color;
  color.colortype = LodePNGColorType(color_type);
  color.bitdepth = 8;
  color.key_defined = 0;
}
