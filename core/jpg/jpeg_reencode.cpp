#include "core/jpg/jpeg_reencode.h"

#include <string>

#include "core/jpg/jpeg_icc_srgb.h"
#include "core/engine/deadline.h"
#include "core/engine/engine_result.h"
#include "core/engine/result_check.h"
#include "core/engine/verify_jpeg.h"
#include "core/jpg/jpeg_encoder.h"
#include "core/jpg/jpeg_metadata.h"
#include "core/jpg/jpeg_pixel_decode.h"
#include "core/jpg/jpeg_preview.h"
#include "core/jpg/jpeg_reencode_rules.h"
#include "core/jpg/jpeg_transcode.h"
#include "core/engine/job.h"
#include "core/engine/resize.h"

namespace {

constexpr size_t kSmallestAcceptedFile = 38;

// Applies the orientation losslessly, trimming partial edge blocks so the transform always
// succeeds. Returns whether rotated now holds the rotated stream.
bool rotate_into(const std::vector<uint8_t>& input, std::vector<uint8_t>& rotated, Job* job) {
  const uint8_t level = job->jpg_level;
  job->trim_edges = 1;
  job->jpg_level = 0;
  const bool done = transcode_jpeg(input, rotated, job);
  job->trim_edges = 0;
  job->jpg_level = level;
  return done && !rotated.empty();
}

JpegEncoderParams encoder_params(Job* job, const DecodedJpeg& decoded) {
  JpegEncoderParams params;
  if (job->strip != 2) collect_metadata(decoded.segments, *job, params.metadata);
  if (job->keep_trailer_xmp) carry_xmp_segments(decoded.segments, params.metadata);
  params.chroma_mode = choose_chroma_mode(*job, decoded.components == 1);
  params.quiet_warnings = job->quiet_warnings != 0;
  params.optimize_huffman = job->jpg_level != 0;
  // Measured with butteraugli and SSIM (bench/jpeg/jpeg_encoder_features.py): the trellis, the activity-
  // weighted trellis and the dead zone each cost bytes at equal distance on top of the encoder's
  // flattened luma table and fitted chroma, so they stay off.
  params.trellis = false;
  params.adaptive_quantization = false;
  params.adaptive_bias = false;
  clamp_jpeg_quality(*job);
  params.quality = static_cast<float>(job->quality);
  return params;
}

const char* chroma_words(ChromaMode mode) {
  switch (mode) {
    case ChromaMode::k420: return "4:2:0";
    case ChromaMode::k444: return "4:4:4";
    case ChromaMode::kGrey: return "grey";
  }
  return "";
}

}  // namespace

void reencode_jpeg(const std::vector<uint8_t>& input, Job* job, EngineResult& out) {
  std::vector<uint8_t> rotated;
  bool use_rotated = false;
  if (job->rotate) {
    use_rotated = rotate_into(input, rotated, job);
    if (job->failed) return;
  }
  if (job->resize != 0) choose_decode_scale(*job);

  DecodedJpeg decoded;
  if (!decode_jpeg(use_rotated ? rotated : input, job->decode_scale, true, job->quiet_warnings != 0, decoded)) {
    job->failed = kJobFailed;
    return;
  }
  // Pixels the library had to invent for damaged data would make the damage permanent.
  if (decoded.damaged && !job->preview) return;
  job->width = decoded.width;
  job->height = decoded.height;
  job->pixel_count = decoded.width * decoded.height;
  job->channels = static_cast<uint8_t>(decoded.channels);
  job->chroma_subsampled = decoded.chroma_subsampled ? 1 : 0;
  if (job->resize != 0) {
    job->keep_alpha = 0;
    resize_image(decoded.pixels, *job);
  } else {
    analyze_jpeg_content(decoded.pixels, *job);
    if (job->is_grey) job->srgb = 0;
  }
  if (job->has_iccp && job->srgb) convert_jpeg_to_srgb(decoded.segments, decoded.pixels, *job);
  if (job->channels != 3) {
    // CMYK pixels whose profile could not convert them are never handed to the encoder.
    job->failed = kJobFailed;
    return;
  }

  const JpegEncoderParams params = encoder_params(job, decoded);
  std::vector<uint8_t> stream;
  if (!encode_jpeg(decoded.pixels.data(), job->width, job->height, size_t(job->width) * 3, params, stream) ||
      stream.size() < kSmallestAcceptedFile) {
    job->failed = kJobFailed;  // e.g. a metadata payload too large for its segment: nothing is written
    return;
  }
  decoded = DecodedJpeg{};
  std::vector<uint8_t>().swap(rotated);  // the segments were views into it
  job->best_size = static_cast<uint32_t>(stream.size());
  out.mode = "jpeg q" + std::to_string(job->quality) + " " + chroma_words(params.chroma_mode);

  if (job->preview) {
    // The input is never replaced under "-preview": the result and its view go to the previews.
    out.previews.push_back(PreviewFile{kJpegResultPreviewName, stream});
    make_jpeg_preview(stream, job, out, true);
    return;
  }
  if (job->best_size >= job->original_size) return;
  if (job->jpg_level >= 2 && !deadline_passed(job->deadline_ns)) {
    // The re-encoded stream's entropy coding is optimised once more; the smaller one is kept.
    job->original_size = job->best_size;
    std::vector<uint8_t> transcoded;
    if (transcode_jpeg(stream, transcoded, job)) stream.swap(transcoded);
  }
  hand_over_checked(std::move(stream), ImageKind::kJpeg, *job, out, [&](const std::vector<uint8_t>& result) {
    return verify_jpeg_decodes(result.data(), result.size(), job->width, job->height);
  });
}
