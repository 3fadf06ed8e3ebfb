#include "core/jpg/jpeg_transcode.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/engine/deadline.h"
#include "core/engine/jpeg_objects.h"
#include "core/jpg/jpeg_app_segments.h"
#include "core/jpg/jpeg_compressor_config.h"
#include "core/jpg/jpeg_scan_search.h"
#include "core/jpg/jpeg_segment_views.h"
#include "core/jpg/jpeg_source.h"
#include "core/jpg/jpeg_transform.h"
#include "core/engine/job.h"

namespace {

// No encoded result this short is ever accepted.
constexpr size_t kMinAcceptedSize = 38;
// Images up to this many coefficient blocks get the extra real encodes of level 4.
constexpr uint64_t kSmallImageBlocks = 16384;

using SegmentList = std::vector<SegmentView>;

// --- Frames that arm the error exit. Their locals are plain pointers and numbers only. ---

// The library keeps no copy of the APP segments: they are written from views into the stream.
bool read_header(DecompressorRecord* d, const uint8_t* data, size_t size) {
  if (setjmp(d->error.jump)) return false;
  d->create();
  jpeg_mem_src(&d->info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d->info, TRUE);
  return true;
}

// A warning while the entropy-coded data is read (truncated data, a bad Huffman code, lost
// markers) means the coefficients are not all the file's own; such a file is left as it is.
bool read_coefficients(DecompressorRecord* d, jvirt_barray_ptr** coefficients) {
  if (setjmp(d->error.jump)) return false;
  const long warnings_before = d->info.err->num_warnings;
  *coefficients = jpeg_read_coefficients(&d->info);
  return *coefficients != nullptr && d->info.err->num_warnings == warnings_before;
}

// Collects row pointers to every component's blocks (the arrays are fully in memory after
// jpeg_read_coefficients), so the scan search can read them without calling the library.
bool gather_blocks(DecompressorRecord* d, jvirt_barray_ptr* coefficients, CoefficientImage* image) {
  if (setjmp(d->error.jump)) return false;
  j_common_ptr common = reinterpret_cast<j_common_ptr>(&d->info);
  int max_h = d->info.max_h_samp_factor;
  int max_v = d->info.max_v_samp_factor;
  if (d->info.num_components > MAX_COMPONENTS || max_h <= 0 || max_v <= 0) return false;
  image->count = d->info.num_components;
  image->mcus_per_row = static_cast<uint32_t>((d->info.image_width + 8 * max_h - 1) / (8 * max_h));
  image->mcu_rows = static_cast<uint32_t>((d->info.image_height + 8 * max_v - 1) / (8 * max_v));
  for (int c = 0; c < image->count; ++c) {
    jpeg_component_info* comp = &d->info.comp_info[c];
    ComponentCoefficients* out = &image->components[c];
    out->width_in_blocks = comp->width_in_blocks;
    out->height_in_blocks = comp->height_in_blocks;
    out->h_samp = comp->h_samp_factor;
    out->v_samp = comp->v_samp_factor;
    auto* rows = static_cast<JBLOCKROW*>(
        (*d->info.mem->alloc_small)(common, JPOOL_IMAGE, sizeof(JBLOCKROW) * (comp->height_in_blocks + 1)));
    for (JDIMENSION r = 0; r < comp->height_in_blocks; ++r)
      rows[r] = (*d->info.mem->access_virt_barray)(common, coefficients[c], r, 1, FALSE)[0];
    out->rows = rows;
  }
  return true;
}

bool encode(DecompressorRecord* d, jvirt_barray_ptr* coefficients, CompressorRecord* c,
            unsigned level, const ScanScript* script, const SegmentList* segments) {
  if (setjmp(c->error.jump)) return false;
  c->create();
  jpeg_copy_critical_parameters(&d->info, &c->info);
  attach_memory_destination(&c->info, &c->destination);
  configure_jpeg_compressor(&c->info, level, script);
  jpeg_write_coefficients(&c->info, coefficients);
  const size_t count = segments->size();
  for (size_t i = 0; i < count; ++i) {
    const SegmentView& m = (*segments)[i];
    jpeg_write_marker(&c->info, int(m.marker), m.data, static_cast<unsigned int>(m.length));
  }
  jpeg_finish_compress(&c->info);
  return true;
}

// --- Plain C++ from here on: no library call can long-jump through these frames. ---

// Encodes the coefficients at the level and returns the stream (empty when the library failed).
// Levels 3 and 4 run the scan search. On small images, where a real encode costs little and the
// fixed overheads weigh most, level 4 also tries the sequential and the standard progressive
// codings and keeps the smallest of all; on larger ones the search's measure decides alone.
std::vector<uint8_t> encode_at_level(DecompressorRecord* d, jvirt_barray_ptr* coefficients,
                                     unsigned level, const SegmentList& segments, size_t expected_size,
                                     uint64_t deadline_ns) {
  auto script = std::make_unique<ScanScript>();
  uint64_t blocks = 0;
  if (level >= 3) {
    CoefficientImage image;
    if (gather_blocks(d, coefficients, &image)) {
      search_scan_script(image, level, script.get(), deadline_ns);
      for (int c = 0; c < image.count; ++c)
        blocks += uint64_t(image.components[c].width_in_blocks) * image.components[c].height_in_blocks;
    }
  }
  const unsigned candidates[] = {level, 2, 1};
  const size_t tries = level >= 4 && blocks <= kSmallImageBlocks ? 3 : 1;
  std::vector<uint8_t> best;
  for (size_t i = 0; i < tries; ++i) {
    if (i > 0 && script->count == 0 && candidates[i] == 2) continue;  // same as the first try
    if (!best.empty() && deadline_passed(deadline_ns)) break;
    auto c = std::make_unique<CompressorRecord>(d->error.quiet);
    c->destination.expected_size = expected_size;
    if (!encode(d, coefficients, c.get(), candidates[i], script.get(), &segments)) continue;
    if (best.empty() || c->destination.bytes.size() < best.size()) best.swap(c->destination.bytes);
  }
  return best;
}

// The APP segments that the strip level keeps (all of them without a job), in file order.
SegmentList kept_segments(const SegmentList& all, const Job* job) {
  SegmentList out;
  for (const SegmentView& m : all)
    if (!job || keep_app_segment(m.marker, m.data, m.length, *job)) out.push_back(m);
  return out;
}

size_t segment_bytes(const SegmentList& segments) {
  size_t total = 0;
  for (const SegmentView& m : segments) total += 4 + m.length;
  return total;
}

// What the new stream is expected to need: the kept segments and about as many coded bytes as
// the source has outside its APP segments (its tables, frame and scans), with a little room.
size_t expected_stream_size(size_t input_size, const SegmentList& all, const SegmentList& kept) {
  const size_t all_bytes = segment_bytes(all);
  const size_t rest = input_size > all_bytes ? input_size - all_bytes : 0;
  return segment_bytes(kept) + rest + rest / 16 + 4096;
}

// Size of the iMCU the transform works on: one block for a grey output of a YCbCr image.
void imcu_size(const jpeg_decompress_struct& info, bool grey_output, uint32_t* w, uint32_t* h) {
  if (grey_output) {
    *w = DCTSIZE;
    *h = DCTSIZE;
  } else {
    *w = static_cast<uint32_t>(info.max_h_samp_factor * DCTSIZE);
    *h = static_cast<uint32_t>(info.max_v_samp_factor * DCTSIZE);
  }
}

bool hand_over_if_allowed(std::vector<uint8_t>& stream, std::vector<uint8_t>& destination, bool smaller,
                          bool forced) {
  if (stream.size() < kMinAcceptedSize || !(smaller || forced)) return false;
  destination.swap(stream);
  return true;
}

// Transcodes a stream that already went through the strip level again, keeping all its segments.
std::vector<uint8_t> recompress_stream(const std::vector<uint8_t>& input, unsigned level, bool quiet_warnings,
                                       uint64_t deadline_ns) {
  if (input.empty()) return {};
  SegmentList segments;
  if (!find_app_segments(input.data(), input.size(), true, quiet_warnings, segments)) return {};
  auto d = std::make_unique<DecompressorRecord>(quiet_warnings);
  if (!read_header(d.get(), input.data(), input.size())) return {};
  jvirt_barray_ptr* coefficients = nullptr;
  if (!read_coefficients(d.get(), &coefficients)) return {};
  return encode_at_level(d.get(), coefficients, level, segments,
                         expected_stream_size(input.size(), segments, segments), deadline_ns);
}

}  // namespace

bool transcode_jpeg(const std::vector<uint8_t>& source, std::vector<uint8_t>& destination, Job* job,
                    TranscodeChange* applied, JpegSource* read_source) {
  // Never more than the size the job was started with.
  const size_t input_size = std::min<size_t>(source.size(), job->original_size);
  if (input_size == 0) return false;
  const uint8_t* input = source.data();
  const uint32_t size_to_beat = job->original_size;

  SegmentList all_segments;
  if (!find_app_segments(input, input_size, true, job->quiet_warnings != 0, all_segments)) return false;
  std::unique_ptr<JpegSource> own_source;
  if (!read_source || read_source->data() != input || read_source->size() != input_size) {
    own_source = std::make_unique<JpegSource>(input, input_size, job->quiet_warnings != 0);
    read_source = own_source.get();
  }
  DecompressorRecord* src = read_source->header();
  if (!src) return false;

  // Which transform, if any: a grey image of several components loses its chroma; "-rotate"
  // applies the orientation; a grey conversion left by an earlier pass is repeated.
  bool transform_requested = false;
  bool force_grey = false;
  if (job->is_grey && job->channels != 1) {
    job->grey_convert = 1;
    transform_requested = true;
    force_grey = true;
  } else if (job->rotate) {
    transform_requested = true;
    force_grey = job->grey_convert != 0;
  } else if (job->grey_convert) {
    transform_requested = true;
    force_grey = true;
  }

  JpegTransform transform = JpegTransform::none;
  TranscodeChange change;
  if (transform_requested) {
    // "-nostrip" copies the segments unchanged, so the orientation they state must stay true.
    if (job->strip != 0) transform = transform_for_orientation(job->orientation);
    bool grey_output = force_grey && src->info.jpeg_color_space == JCS_YCbCr &&
                       src->info.num_components == 3;
    uint32_t imcu_w = 0, imcu_h = 0;
    imcu_size(src->info, grey_output, &imcu_w, &imcu_h);
    if (!job->trim_edges && !transform_is_perfect(transform, src->info.image_width,
                                                  src->info.image_height, imcu_w, imcu_h)) {
      job->rotate = 0;
      job->grey_convert = 0;
      transform_requested = false;
    } else {
      change.orientation = job->strip != 0 ? job->orientation : 1;
      change.trim = job->trim_edges != 0;
      change.grey = grey_output;
    }
    if (transform_requested && job->orientation != 1 && job->strip != 0) {
      job->orientation = 1;
      job->keep_exif_orientation = 0;
    }
  }
  const SegmentList segments = kept_segments(all_segments, job);
  const size_t expected_size = expected_stream_size(input_size, all_segments, segments);

  // With a transform the coefficients come from the transformed stream; the segments still come
  // from the source.
  std::vector<uint8_t> transformed;
  std::unique_ptr<DecompressorRecord> moved;
  DecompressorRecord* coefficient_source = src;
  jvirt_barray_ptr* coefficients = nullptr;
  if (transform_requested) {
    if (!transform_jpeg(input, input_size, transform, force_grey, job->trim_edges != 0, transformed))
      return false;
    moved = std::make_unique<DecompressorRecord>(job->quiet_warnings != 0);
    if (!read_header(moved.get(), transformed.data(), transformed.size())) return false;
    coefficient_source = moved.get();
    if (!read_coefficients(coefficient_source, &coefficients)) return false;
  } else {
    // The source's own coefficients, read once: the check of the result compares with them too.
    coefficients = read_source->coefficients();
    if (!coefficients) return false;
  }

  bool two_pass = job->grey_convert && job->jpg_level > 2;
  unsigned level = job->jpg_level;
  if (two_pass || job->trim_edges) level = 0;
  std::vector<uint8_t> stream =
      encode_at_level(coefficient_source, coefficients, level, segments, expected_size, job->deadline_ns);
  if (stream.empty()) return false;
  if (applied) *applied = change;
  job->best_size = static_cast<uint32_t>(stream.size());

  // Past the deadline ("-timeout=") the first pass's stream is the result.
  if (two_pass && !deadline_passed(job->deadline_ns)) {
    moved.reset();
    own_source.reset();
    // The second pass competes with the first pass's output; whichever is smaller is written,
    // and only when it beats the size this call was asked to beat.
    const uint32_t first_size = job->best_size;
    job->original_size = first_size;
    std::vector<uint8_t> second =
        recompress_stream(stream, job->jpg_level, job->quiet_warnings != 0, job->deadline_ns);
    if (!second.empty() && second.size() < first_size) stream.swap(second);
    job->best_size = static_cast<uint32_t>(stream.size());
    return hand_over_if_allowed(stream, destination, job->best_size < size_to_beat, false);
  }
  return hand_over_if_allowed(stream, destination, job->best_size < size_to_beat, job->trim_edges != 0);
}
