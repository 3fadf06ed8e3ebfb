// Metadata carried into a re-encoded JPEG (ICC assembly, Exif, XMP and extended XMP, other APP
// segments) from the APP segments of arbitrary bytes, under every strip level and profile policy
// that reaches it; then the segments the encoder would write from it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/engine/options.h"
#include "core/jpg/jpeg_metadata.h"
#include "core/jpg/jpeg_segments.h"
#include "core/engine/job.h"
#include "fuzz/jpeg_segment_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<JpegSegment> segments = walk_app_segments(data, size);
  if (segments.empty()) return 0;
  const std::vector<SegmentView> views = segment_views(segments);
  Options options;
  init_options(options, 1);
  derive_options(options);
  Job job;
  init_job(job, options, static_cast<uint32_t>(size));
  for (unsigned variant = 0; variant < 8; ++variant) {
    job.strip = variant & 1;  // "-nostrip" or the default; "-strip" carries nothing
    job.keep_iccp = (variant >> 1) & 1;
    job.srgb = (variant >> 2) & 1;
    job.keep_exif_orientation = !job.srgb;
    JpegMetadata metadata;
    collect_metadata(views, job, metadata);
    std::vector<JpegSegment> written;
    metadata_segments(metadata, written);
  }
  return 0;
}
