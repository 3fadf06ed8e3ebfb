// The ICC profile joined from the APP2 segments of arbitrary bytes, and the sRGB conversion that
// opens it, on a few RGB and CMYK pixels.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/engine/options.h"
#include "core/jpg/jpeg_icc_srgb.h"
#include "core/engine/job.h"
#include "fuzz/jpeg_segment_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<JpegSegment> segments = walk_app_segments(data, size);
  const std::vector<SegmentView> views = segment_views(segments);
  std::vector<uint8_t> profile;
  if (!read_icc_profile_segments(views, profile)) {
    if (!profile.empty()) __builtin_trap();
    return 0;
  }
  if (profile.empty()) __builtin_trap();
  Options options;
  init_options(options, 1);
  derive_options(options);
  Job job;
  init_job(job, options, static_cast<uint32_t>(size));
  job.pixel_count = 4;
  for (uint8_t channels : {uint8_t(3), uint8_t(4)}) {
    job.channels = channels;
    job.keep_iccp = 1;
    std::vector<uint8_t> pixels = {0, 64, 128, 255, 255, 128, 64, 0, 10, 200, 30, 90, 1, 2, 3, 4};
    pixels.resize(size_t(job.pixel_count) * channels);
    const bool converted = convert_jpeg_to_srgb(views, pixels, job);
    if (converted && (pixels.size() != size_t(job.pixel_count) * 3 || job.channels != 3)) __builtin_trap();
  }
  return 0;
}
