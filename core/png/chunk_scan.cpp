#include "core/png/chunk_scan.h"

#include <algorithm>
#include <limits>

#include "core/engine/png_coding/chunk_walk.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/trial_settings.h"

namespace {

// An inclusive limit on the area, not on each side: a long, narrow image passes as long as its
// product stays within it.
constexpr uint64_t kMaxPixels = 268402689;  // 16383 x 16383

template <typename T>
void saturating_increment(T& value) {
  // Stopping at the maximum keeps a file with very many chunks from wrapping a counter back to a
  // small value.
  if (value != std::numeric_limits<T>::max()) ++value;
}

// A plain cast would turn a length of 65536 into 0, which scan_png would read as no tRNS at all;
// clamped, it stays 65535.
uint16_t clamp_length(uint32_t length) { return uint16_t(std::min<uint32_t>(length, 0xFFFF)); }

void append_chunk(const std::vector<uint8_t>& input, uint64_t pos, uint64_t next,
                  std::vector<uint8_t>& slot) {
  // The caller must have checked that next is at most input.size(), as copy_to does; otherwise the
  // end iterator would lie outside the vector.
  slot.insert(slot.end(), input.begin() + pos, input.begin() + next);
}

bool is_moved_to_image_data_slot(const std::vector<uint8_t>& input, uint64_t pos) {
  static const char* const kTypes[] = {"bKGD", "sBIT", "pHYs", "gAMA", "oFFs", "sCAL", "sRGB", "sTER"};
  for (const char* type : kTypes) {
    if (pngchunk::type_is(input, pos, type)) return true;
  }
  return false;
}

}  // namespace

unsigned scan_png(const std::vector<uint8_t>& input, LodePNGState& state, Job& job) {
  unsigned width = 0;
  unsigned height = 0;
  unsigned status = lodepng_inspect(&width, &height, &state, input.data(), input.size());
  job.width = width;
  job.height = height;
  if (width == 0 || height == 0) return 1;
  if (uint64_t(width) * uint64_t(height) > kMaxPixels) return 1;

  bool idat_seen = false;
  bool idat_run_ended = false;
  // Positions are 64-bit, so the next chunk always lies after the current one; a chunk that runs
  // past the end simply ends the walk and the decoder judges the file.
  for (uint64_t pos = pngchunk::kFirstChunk; pngchunk::has_chunk_at(input, pos);
       pos = pngchunk::next_chunk(input, pos)) {
    if (!pngchunk::type_is_four_chars(input, pos)) return 1;
    const uint32_t length = pngchunk::length_at(input, pos);
    if (idat_seen && !pngchunk::type_is(input, pos, "IDAT")) idat_run_ended = true;
    if (pngchunk::type_is(input, pos, "IHDR")) {
      saturating_increment(job.critical_chunk_count);
    } else if (pngchunk::type_is(input, pos, "IDAT")) {
      // Image data split by other chunks is read differently by different decoders; rewriting it
      // would fix one reading of an ambiguous file.
      if (idat_run_ended) return 1;
      if (!idat_seen) saturating_increment(job.critical_chunk_count);
      idat_seen = true;
    } else if (pngchunk::type_is(input, pos, "IEND")) {
      saturating_increment(job.critical_chunk_count);
    } else if (pngchunk::type_is(input, pos, "acTL")) {
      job.is_apng = 1;
    } else if (pngchunk::type_is(input, pos, "fcTL")) {
      saturating_increment(job.fctl_count);
      job.is_apng = 1;
    } else if (pngchunk::type_is(input, pos, "fdAT")) {
      job.is_apng = 1;
    } else if (pngchunk::type_is(input, pos, "iCCP")) {
      job.has_iccp = 1;
    } else if (pngchunk::type_is(input, pos, "sRGB")) {
      job.has_srgb_chunk = 1;
    } else if (pngchunk::type_is(input, pos, "PLTE")) {
      job.plte_length = clamp_length(length);
    } else if (pngchunk::type_is(input, pos, "tRNS")) {
      job.trns_length = clamp_length(length);
    }
  }

  if (job.critical_chunk_count <= 2) return 1;
  if (!job.has_iccp) job.keep_iccp = 0;
  const unsigned input_type = state.info_png.color.colortype;
  if ((input_type == 0 || input_type == 2) && job.trns_length == 0) job.may_have_alpha = 0;
  job.pixel_count = width * height;
  record_color_type(input_type, job);
  job.channels = 4;
  return status;
}

bool keeps_input_chunks(const Job& job) {
  return job.strip == 0 || job.keep_iccp || (job.strip == 1 && job.has_srgb_chunk);
}

bool collect_kept_chunks(const std::vector<uint8_t>& input, const Job& job, KeptChunks& kept) {
  for (auto& slot : kept.slot) slot.clear();
  if (!keeps_input_chunks(job)) return true;
  // The chunks that travel with the image's layout come along when a profile or everything is
  // kept; an sRGB chunk kept alone at the default level brings only itself.
  const bool layout_chunks = job.keep_iccp || job.strip == 0;

  int current = 0;
  for (uint64_t pos = pngchunk::kFirstChunk; pngchunk::has_chunk_at(input, pos);
       pos = pngchunk::next_chunk(input, pos)) {
    if (!pngchunk::type_is_four_chars(input, pos)) return false;
    const uint64_t next = pngchunk::next_chunk(input, pos);
    auto copy_to = [&](int slot) {
      // A chunk that would be copied must lie whole inside the input.
      if (next > input.size()) return false;
      append_chunk(input, pos, next, kept.slot[slot]);
      return true;
    };
    if (pngchunk::type_is(input, pos, "IEND")) break;
    if (pngchunk::type_is(input, pos, "IHDR")) {
      current = 0;
    } else if (pngchunk::type_is(input, pos, "PLTE")) {
      current = 1;
    } else if (pngchunk::type_is(input, pos, "IDAT")) {
      current = 2;
    } else if (pngchunk::type_is(input, pos, "tRNS")) {
      // The encoder writes its own transparency.
    } else if (pngchunk::type_is(input, pos, "acTL") || pngchunk::type_is(input, pos, "fcTL") ||
               pngchunk::type_is(input, pos, "fdAT") || pngchunk::type_is(input, pos, "npTc")) {
      if (layout_chunks && !copy_to(current)) return false;
    } else if (pngchunk::type_is(input, pos, "iCCP")) {
      if (job.keep_iccp) {
        if (!copy_to(0)) return false;
        current = 0;
      }
    } else if (job.strip == 1 && pngchunk::type_is(input, pos, "sRGB")) {
      if (!copy_to(1)) return false;
    } else if (job.strip == 0) {
      if (!copy_to(is_moved_to_image_data_slot(input, pos) ? 1 : current)) return false;
    }
  }
  return true;
}
