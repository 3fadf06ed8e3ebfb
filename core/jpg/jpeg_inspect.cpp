#include "core/jpg/jpeg_inspect.h"

#include <vector>

#include "core/engine/jpeg_objects.h"
#include "core/jpg/exif_orientation.h"
#include "core/jpg/jpeg_quality_estimate.h"
#include "core/jpg/jpeg_segment_views.h"
#include "core/jpg/jpeg_source.h"
#include "core/engine/job.h"

namespace {

constexpr int kApp1 = JPEG_APP0 + 1;
constexpr int kApp2 = JPEG_APP0 + 2;

// What the header passes found, kept in a plain record so the setjmp frames hold no object.
struct HeaderFacts {
  int orientation = kExifOrientationNone;
  bool has_iccp = false;
  JDIMENSION width = 0;
  JDIMENSION height = 0;
  int components = 0;
  bool progressive = false;
  bool grey = true;
};

// The orientation from the first APP1 segment only, the ICC flag from the first APP2 segment.
void read_segment_facts(const std::vector<SegmentView>& segments, HeaderFacts* facts) {
  bool app1_seen = false, app2_seen = false;
  for (const SegmentView& s : segments) {
    if (s.marker == unsigned(kApp1) && !app1_seen) {
      app1_seen = true;
      facts->orientation = read_exif_orientation(s.data, s.length);
    } else if (s.marker == unsigned(kApp2) && !app2_seen) {
      app2_seen = true;
      facts->has_iccp = s.length > 12 && s.data[0] == 'I' && s.data[1] == 'C' && s.data[2] == 'C';
    }
  }
}

// Frame size, components and progression.
bool probe_frame(DecompressorRecord* d, const std::vector<uint8_t>* input, HeaderFacts* facts) {
  if (setjmp(d->error.jump)) return false;
  d->create();
  jpeg_mem_src(&d->info, input->data(), static_cast<unsigned long>(input->size()));
  jpeg_read_header(&d->info, TRUE);
  facts->width = d->info.image_width;
  facts->height = d->info.image_height;
  facts->components = d->info.num_components;
  facts->progressive = d->info.progressive_mode != 0;
  return true;
}

// The grey test of a three-component file on the decompressor probe_frame left: it stops at the
// first pixel with R != G or G != B.
bool probe_grey(DecompressorRecord* d, HeaderFacts* facts) {
  if (setjmp(d->error.jump)) return false;
  jpeg_start_decompress(&d->info);
  JDIMENSION row_width = d->info.output_width * JDIMENSION(d->info.output_components);
  JSAMPARRAY row = (*d->info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d->info),
                                                JPOOL_IMAGE, row_width, 1);
  while (d->info.output_scanline < d->info.output_height) {
    jpeg_read_scanlines(&d->info, row, 1);
    const JSAMPLE* p = row[0];
    for (JDIMENSION x = 0; x < d->info.output_width; ++x, p += 3) {
      if (p[0] != p[1] || p[1] != p[2]) {
        facts->grey = false;
        break;
      }
    }
    if (!facts->grey) {
      // Lets jpeg_finish_decompress accept the early end.
      d->info.output_scanline = d->info.output_height;
      break;
    }
  }
  jpeg_finish_decompress(&d->info);
  return true;
}

// The file's own quality from its luminance table, or -1 when it cannot be told.
int estimated_quality(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return -1;
  QuantTable tables[2] = {};
  if (find_jpeg_quantizer(bytes.data(), bytes.size(), tables) == 0) return -1;
  // Slot 0 stays all zero when only slot 1 was defined; then there is no luminance table.
  bool has_luminance = false;
  for (uint16_t v : tables[0].values) has_luminance |= v != 0;
  if (!has_luminance) return -1;
  return static_cast<int>(estimate_jpeg_quality(tables[0], false));
}

}  // namespace

void inspect_jpeg(const std::vector<uint8_t>& input, Job* job, JpegSource* source) {
  HeaderFacts facts;
  {
    // The segments are views into the input: none of them is copied, however many there are.
    std::vector<SegmentView> segments;
    if (!find_app_segments(input.data(), input.size(), false, job->quiet_warnings != 0, segments)) {
      job->failed = kJobFailed;
      return;
    }
    read_segment_facts(segments, &facts);
  }
  job->orientation =
      (facts.orientation >= 1 && facts.orientation <= 8) ? uint8_t(facts.orientation) : 1;
  if (job->orientation == 1) job->rotate = 0;

  DecompressorRecord second(job->quiet_warnings != 0);
  bool ok = probe_frame(&second, &input, &facts);
  if (ok && facts.components == 3) {
    // No pixel of a progressive file is known before its last scan, so its test decodes every
    // coefficient: the source keeps them for the transcode.
    bool grey = true;
    if (facts.progressive && source && source->data() == input.data() && source->size() == input.size() &&
        source->test_grey_progressive(&grey)) {
      facts.grey = grey;
    } else {
      ok = probe_grey(&second, &facts);
    }
  }
  if (facts.has_iccp) job->has_iccp = 1;
  if (facts.components) {
    job->width = facts.width;
    job->height = facts.height;
    job->pixel_count = facts.width * facts.height;
    job->channels = uint8_t(facts.components);
  }
  if (!ok) {
    job->failed = kJobFailed;
    return;
  }
  if (job->channels != 3) return;
  if (!facts.grey) job->is_grey = 0;

  if (job->resize == 0) {
    int quality = estimated_quality(input);
    if (quality >= 0 && uint8_t(quality) < job->quality) job->mode = kModeLossless;
  }
}
