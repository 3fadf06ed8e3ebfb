#include "core/jpg/jpeg_reencode.h"

#include "core/jpg/icc_srgb.h"
#include "core/jpg/jpeg_encoder.h"
#include "core/jpg/jpeg_metadata.h"
#include "core/jpg/jpeg_pixel_decode.h"
#include "core/jpg/jpeg_preview.h"
#include "core/jpg/jpeg_reencode_rules.h"
#include "core/jpg/jpeg_transcode.h"
#include "core/platform/file_replace.h"
#include "core/platform/platform.h"
#include "core/png/file_bytes.h"
#include "core/png/job.h"
#include "core/png/resize.h"

namespace {

constexpr size_t kSmallestAcceptedFile = 38;

// Applies the orientation losslessly into a temporary file, trimming partial edge blocks so the
// transform always succeeds. Returns whether the file now holds the rotated stream.
bool rotate_into(const std::string& path, const platform::TempFile& temp, Job* job) {
  const uint8_t level = job->jpg_level;
  job->trim_edges = 1;
  job->jpg_level = 0;
  transcode_jpeg(path, temp.path(), job);
  job->trim_edges = 0;
  job->jpg_level = level;
  return platform::file_size(temp.path()) > 0;
}

JpegEncoderParams encoder_params(Job* job, const DecodedJpeg& decoded) {
  JpegEncoderParams params;
  if (job->strip != 2) collect_metadata(decoded.segments, *job, params.metadata);
  params.chroma_mode = choose_chroma_mode(*job, decoded.components == 1);
  params.optimize_huffman = job->jpg_level != 0;
  // Measured with butteraugli and SSIM (bench/jpeg_encoder_features.py): the trellis, the activity-
  // weighted trellis and the dead zone each cost bytes at equal distance on top of the encoder's
  // flattened luma table and fitted chroma, so they stay off.
  params.trellis = false;
  params.adaptive_quantization = false;
  params.adaptive_bias = false;
  clamp_jpeg_quality(*job);
  params.quality = static_cast<float>(job->quality);
  return params;
}

}  // namespace

void reencode_jpeg(const std::string& path, Job* job) {
  platform::TempFile rotated;
  bool use_rotated = false;
  if (job->rotate) {
    rotated = platform::TempFile(platform::temp_dir(), "trimvex-rotate", ".jpg");
    use_rotated = rotated.valid() && rotate_into(path, rotated, job);
    if (job->failed) return;
  }
  if (job->resize != 0) choose_decode_scale(*job);

  DecodedJpeg decoded;
  if (!decode_jpeg_file(use_rotated ? rotated.path() : path, job->decode_scale, true, decoded)) {
    job->failed = 1;
    return;
  }
  rotated.remove();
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
    job->failed = 1;
    return;
  }

  const JpegEncoderParams params = encoder_params(job, decoded);
  std::vector<uint8_t> stream;
  if (!encode_jpeg(decoded.pixels.data(), job->width, job->height, size_t(job->width) * 3, params, stream) ||
      stream.size() < kSmallestAcceptedFile) {
    job->failed = 1;  // e.g. a metadata payload too large for its segment: nothing is written
    return;
  }
  decoded = DecodedJpeg{};
  job->best_size = static_cast<uint32_t>(stream.size());

  if (job->preview) {
    const std::string folder = platform::app_data_dir();
    if (folder.empty()) return;  // previews go only to the application-data folder
    const std::string result = platform::join_path(folder, kJpegResultPreviewName);
    if (!write_file_bytes(stream, result)) {
      job->failed = 1;
      return;
    }
    write_jpeg_preview(result, job);
    return;
  }
  if (job->best_size >= job->original_size) return;
  if (!write_file_bytes(stream, path)) {
    job->failed = 1;
    return;
  }
  if (job->jpg_level >= 2) {
    job->original_size = job->best_size;
    transcode_jpeg(path, path, job);
  }
}
