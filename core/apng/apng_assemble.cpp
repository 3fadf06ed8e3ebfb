#include "core/apng/apng_assemble.h"

#include <lodepng.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "core/apng/apng_chunk_writer.h"
#include "core/apng/frame_compose.h"
#include "core/apng/rect_compress.h"
#include "core/apng/rect_rows.h"
#include "core/engine/deadline.h"
#include "core/engine/job.h"
#include "libs/png_encoder/filters/filter_stage.h"
#include "libs/png_encoder/filters/measured_plan.h"

namespace {

// Only grey and palette sets are written below 8 bits.
RowPacking row_packing(const FrameImage& first) {
  RowPacking packing;
  const unsigned depth = first.bit_depth;
  if (first.channels != 1 || !(depth == 1 || depth == 2 || depth == 4)) return packing;
  packing.bit_depth = depth;
  if (first.color_type == LCT_GREY) packing.level_step = 255u / ((1u << depth) - 1u);
  return packing;
}

// The estimated gain an alternative row filtering must promise before the slow back end runs on it
// (level 3).
constexpr size_t kMinEstimatedGainPerMille = 5;

// Level 4 and the default rank more filterings of each rectangle (see try_candidates).
constexpr unsigned kCandidateLevel = 4;
// Up to this size every filtering goes through the strong back end: it costs little there, and a
// quick ranking is least reliable on small streams.
constexpr uint64_t kConfirmAllPixels = 4096;
// Rectangles up to this size also get their rows priced by our deflate encoder's cost model (the
// still encoder's limit for it).
constexpr uint64_t kPricedRowsPixels = 700000;

// How the rows of a rectangle are produced for compression.
struct RowFiltering {
  bool filtered;
  RowFilterRule rule;
  bool free_transparent;
};

// The filterings tried beside the one a rectangle was measured with: unfiltered or by the
// smallest sum (whichever that was not), by the smallest entropy, and with the colours of fully
// transparent pixels set to what the filter predicts (alpha only).
std::array<RowFiltering, 5> other_filterings(bool measured_filtered) {
  return {{{!measured_filtered, RowFilterRule::kMinSum, false},
           {true, RowFilterRule::kEntropy, false},
           {true, RowFilterRule::kEntropy, true},
           {true, RowFilterRule::kMinSum, true},
           {false, RowFilterRule::kMinSum, true}}};
}

// One way to show the next frame: dispose op of the frame before (number / 2) and blend op of the
// new rectangle (number % 2).
struct FrameOp {
  bool valid = false;
  size_t size = 0;
  const std::vector<uint8_t>* image = nullptr;
  FrameRect rect;
  bool filtered = false;
};

class Assembler {
 public:
  Assembler(const std::vector<FrameImage>& frames, const RowFilterFlags& flags, const Job& job)
      : frames_(frames),
        first_(frames.front()),
        width_(first_.width),
        height_(first_.height),
        bpp_(first_.channels),
        packing_(row_packing(first_)),
        flags_(flags),
        compressor_(job.png_level, job.image_threads, job.deadline_ns),
        deadline_ns_(job.deadline_ns),
        candidates_(job.png_level >= kCandidateLevel) {
    work_out_transparent_colour();
  }

  unsigned run(std::vector<uint8_t>& out, uint32_t loop_count, bool hidden_first,
               const std::vector<uint8_t>& header_chunks);

 private:
  void work_out_transparent_colour();
  bool is_transparent_index(uint8_t index) const;
  bool background_is_zero() const;
  void fill_rect(std::vector<uint8_t>& image, const FrameRect& rect) const;
  void find_change_rect(const std::vector<uint8_t>& base, const std::vector<uint8_t>& next,
                        std::vector<uint8_t>& over, unsigned dispose);
  void measure_rect(const std::vector<uint8_t>& image, const FrameRect& rect, unsigned k);
  unsigned compress_rect(const FrameOp& op);
  void rect_rows(const FrameOp& op, const RowFiltering& filtering, std::vector<uint8_t>& raw) const;
  unsigned try_other_filterings(const FrameOp& op, const std::vector<uint8_t>& part_rows);
  unsigned try_candidates(const FrameOp& op, const std::vector<uint8_t>& part_rows);
  bool priced_rows(const FrameOp& op, std::vector<uint8_t>& raw);
  void write_fctl(ApngChunkWriter& writer, const FrameImage& frame, unsigned dispose);

  const std::vector<FrameImage>& frames_;
  const FrameImage& first_;
  uint32_t width_;
  uint32_t height_;
  unsigned bpp_;
  RowPacking packing_;
  RowFilterFlags flags_;
  bool has_tcolor_ = false;
  uint8_t tcolor_[3] = {0, 0, 0};
  MeasureSink measure_;
  RectCompressor compressor_;
  uint64_t deadline_ns_;  // past it, frames get no further row-filtering trials
  bool candidates_;       // level 4 and the default: try_candidates instead of try_other_filterings
  std::vector<uint8_t> rect_image_;  // a rectangle's rows without filter bytes, for priced_rows
  FrameOp ops_[6];
  std::vector<uint8_t> over_[3];
  std::vector<uint8_t> background_;
  std::vector<uint8_t> prev_;
  std::vector<uint8_t> pending_;  // compressed data of the frame whose fcTL comes next
  size_t pending_raw_ = 0;
  FrameRect rect_;
  unsigned blend_ = 0;
};

void Assembler::work_out_transparent_colour() {
  const std::vector<uint8_t>& trns = first_.trns;
  switch (first_.color_type) {
    case LCT_GREY:
      if (trns.size() >= 2) has_tcolor_ = true, tcolor_[0] = trns[1];
      break;
    case LCT_RGB:
      if (trns.size() >= 6) {
        has_tcolor_ = true;
        tcolor_[0] = trns[1], tcolor_[1] = trns[3], tcolor_[2] = trns[5];
      }
      break;
    case LCT_PALETTE:
      for (size_t i = 0; i < trns.size() && i < first_.palette_size(); ++i)
        if (trns[i] == 0) {
          has_tcolor_ = true;
          tcolor_[0] = uint8_t(i);
          break;
        }
      break;
    default:
      has_tcolor_ = true;
      break;
  }
}

bool Assembler::is_transparent_index(uint8_t index) const {
  return index < first_.trns.size() && first_.trns[index] != 255;
}

// Some players (Pillow 9.4) clear a disposed rectangle to sample value 0 (palette index 0, black)
// rather than to transparent. Disposing to background is only used where both readings agree.
bool Assembler::background_is_zero() const {
  if (bpp_ == 2 || bpp_ == 4) return true;
  if (bpp_ == 3) return tcolor_[0] == 0 && tcolor_[1] == 0 && tcolor_[2] == 0;
  return tcolor_[0] == 0;
}

void Assembler::fill_rect(std::vector<uint8_t>& image, const FrameRect& rect) const {
  const size_t stride = size_t(width_) * bpp_;
  for (uint32_t j = 0; j < rect.height; ++j) {
    uint8_t* p = image.data() + (size_t(rect.y) + j) * stride + size_t(rect.x) * bpp_;
    if (first_.color_type == LCT_RGB) {
      for (uint32_t i = 0; i < rect.width; ++i, p += 3) std::memcpy(p, tcolor_, 3);
    } else {
      std::memset(p, tcolor_[0], size_t(rect.width) * bpp_);
    }
  }
}

void Assembler::find_change_rect(const std::vector<uint8_t>& base, const std::vector<uint8_t>& next,
                                 std::vector<uint8_t>& over, unsigned dispose) {
  over.resize(next.size());
  bool over_possible = has_tcolor_;
  const bool has_alpha = bpp_ == 2 || bpp_ == 4;
  uint32_t min_x = width_, max_x = 0, min_y = height_, max_y = 0;
  bool any = false;
  const uint8_t* b = base.data();
  const uint8_t* n = next.data();
  uint8_t* o = over.data();
  for (uint32_t y = 0; y < height_; ++y) {
    for (uint32_t x = 0; x < width_; ++x, b += bpp_, n += bpp_, o += bpp_) {
      bool changed = std::memcmp(b, n, bpp_) != 0;
      if (changed && has_alpha) changed = b[bpp_ - 1] != 0 || n[bpp_ - 1] != 0;
      if (!changed) {
        if (has_alpha)
          std::memset(o, 0, bpp_);
        else if (bpp_ == 3)
          std::memcpy(o, tcolor_, 3);
        else
          o[0] = tcolor_[0];
        continue;
      }
      std::memcpy(o, n, bpp_);
      any = true;
      if (x < min_x) min_x = x;
      if (x > max_x) max_x = x;
      if (y < min_y) min_y = y;
      if (y > max_y) max_y = y;
      if (!over_possible) continue;
      if (has_alpha) {
        if (n[bpp_ - 1] < 255) over_possible = false;
      } else if (bpp_ == 3) {
        if (std::memcmp(n, tcolor_, 3) == 0) over_possible = false;
      } else if (n[0] == tcolor_[0] ||
                 (first_.color_type == LCT_PALETTE && is_transparent_index(n[0]))) {
        // Laid over the old picture, a translucent palette entry would mix with it.
        over_possible = false;
      }
    }
  }
  const FrameRect rect = any ? FrameRect{min_x, min_y, max_x - min_x + 1, max_y - min_y + 1}
                             : FrameRect{0, 0, 1, 1};
  measure_rect(next, rect, 2 * dispose);
  if (over_possible) measure_rect(over, rect, 2 * dispose + 1);
}

void Assembler::measure_rect(const std::vector<uint8_t>& image, const FrameRect& rect, unsigned k) {
  measure_.begin(flags_.use_row_filters);
  filter_rect_rows(image.data(), width_, bpp_, rect, flags_, measure_, packing_);
  FrameOp& op = ops_[k];
  op.size = measure_.finish();
  op.image = &image;
  op.rect = rect;
  op.filtered = flags_.use_row_filters;
  op.valid = true;
}

void Assembler::rect_rows(const FrameOp& op, const RowFiltering& filtering, std::vector<uint8_t>& raw) const {
  raw.clear();
  raw.reserve(size_t(op.rect.height) * scanline_bytes(op.rect.width, bpp_, packing_.bit_depth));
  VectorRowSink sink(raw);
  RowFilterFlags flags = flags_;
  flags.use_row_filters = filtering.filtered;
  filter_rect_rows(op.image->data(), width_, bpp_, op.rect, flags, sink, packing_, filtering.rule,
                   filtering.free_transparent);
}

unsigned Assembler::compress_rect(const FrameOp& op) {
  std::vector<uint8_t> raw;
  rect_rows(op, RowFiltering{op.filtered, RowFilterRule::kMinSum, false}, raw);
  pending_raw_ = raw.size();
  if (unsigned status = compressor_.compress(raw, pending_)) return status;
  if (deadline_passed(deadline_ns_)) return 0;
  if (candidates_ && !compressor_.is_fast()) return try_candidates(op, raw);
  return try_other_filterings(op, raw);
}

// The same rectangle with other row filterings: unfiltered or by the smallest sum (whichever the
// measured candidate did not use), by the smallest entropy, and, where pixels have alpha, with the
// colours of fully transparent pixels set to what the filter predicts. One replaces the frame data
// only when its stream is strictly smaller. With a slow back end, only the filtering a quick
// estimate ranks best is compressed, and only when that estimate is clearly below the one of the
// rows already compressed.
unsigned Assembler::try_other_filterings(const FrameOp& op, const std::vector<uint8_t>& part_rows) {
  const bool has_alpha = bpp_ == 2 || bpp_ == 4;
  const std::array<RowFiltering, 5> others = other_filterings(op.filtered);
  const bool fast = compressor_.is_fast();
  std::vector<uint8_t> raw;
  std::vector<uint8_t> best_rows;
  // With a slow back end a second compression doubles the time; it runs only when the estimate
  // promises at least half a percent.
  const size_t part_estimate = fast ? 0 : compressor_.rank(part_rows);
  size_t best_estimate = part_estimate - part_estimate * kMinEstimatedGainPerMille / 1000;
  std::vector<uint8_t> stream;
  for (const RowFiltering& other : others) {
    if (other.free_transparent && !has_alpha) continue;
    rect_rows(op, other, raw);
    if (raw == part_rows) continue;
    if (fast) {
      if (unsigned status = compressor_.compress(raw, stream)) return status;
      if (stream.size() < pending_.size()) pending_.swap(stream);
      continue;
    }
    const size_t estimate = compressor_.rank(raw);
    if (estimate != 0 && (best_estimate == 0 || estimate < best_estimate)) {
      best_estimate = estimate;
      best_rows.swap(raw);
    }
  }
  if (best_rows.empty()) return 0;
  if (unsigned status = compressor_.compress(best_rows, stream)) return status;
  if (stream.size() < pending_.size()) pending_.swap(stream);
  return 0;
}

// The rectangle's rows filtered as the still encoder does with rows priced by our deflate
// encoder's cost model: each row takes the filter whose bits, coded after the rows chosen so far,
// cost least; fully transparent pixels take the colours their filter predicts. False when the
// filter stage fails (out of memory).
bool Assembler::priced_rows(const FrameOp& op, std::vector<uint8_t>& raw) {
  copy_rect_rows(op.image->data(), width_, bpp_, op.rect, packing_, rect_image_);
  FilterInput in;
  in.rows = rect_image_.data();
  in.width = op.rect.width;
  in.height = op.rect.height;
  in.color_type = first_.color_type;
  in.bit_depth = packing_.bit_depth;
  in.key_defined = (first_.color_type == LCT_GREY || first_.color_type == LCT_RGB) && !first_.trns.empty();
  in.filter_strategy = kPricedRowsStrategy;
  in.alpha_clean = 1;
  raw.resize(size_t(op.rect.height) * scanline_bytes(op.rect.width, bpp_, packing_.bit_depth));
  return filter_image(raw.data(), in) == 0;
}

// Level 4 and the default: the filterings of try_other_filterings and the priced rows are ranked
// by a quick deflate (libdeflate's lazy matcher); the best ranked goes through the strong back end
// when it ranks below the rows already compressed, and the smaller stream stays. Small rectangles
// put every filtering through the strong back end. On the bench animations the priced rows win
// most sprite frames (4 % smaller there); the rest rarely change a frame by more than a few bytes.
unsigned Assembler::try_candidates(const FrameOp& op, const std::vector<uint8_t>& part_rows) {
  const bool has_alpha = bpp_ == 2 || bpp_ == 4;
  const std::array<RowFiltering, 5> others = other_filterings(op.filtered);
  const uint64_t pixels = uint64_t(op.rect.width) * op.rect.height;
  const bool confirm_all = pixels <= kConfirmAllPixels;
  struct Candidate {
    std::vector<uint8_t> rows;
    size_t rank = 0;
  };
  std::vector<Candidate> cands;
  auto add = [&](std::vector<uint8_t>& raw) {
    if (raw == part_rows) return;
    for (const Candidate& c : cands)
      if (c.rows == raw) return;
    Candidate c;
    if (!confirm_all) {
      c.rank = compressor_.rank(raw);
      if (c.rank == 0) return;
    }
    c.rows.swap(raw);
    cands.push_back(std::move(c));
  };
  std::vector<uint8_t> raw;
  for (const RowFiltering& other : others) {
    if (other.free_transparent && !has_alpha) continue;
    rect_rows(op, other, raw);
    add(raw);
  }
  if (pixels <= kPricedRowsPixels && !deadline_passed(deadline_ns_) && priced_rows(op, raw)) add(raw);

  std::vector<uint8_t> stream;
  if (confirm_all) {
    for (const Candidate& c : cands) {
      if (deadline_passed(deadline_ns_)) break;
      if (unsigned status = compressor_.compress(c.rows, stream)) return status;
      if (stream.size() < pending_.size()) pending_.swap(stream);
    }
    return 0;
  }
  if (cands.empty()) return 0;
  const auto best = std::min_element(cands.begin(), cands.end(),
                                     [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
  const size_t part_rank = compressor_.rank(part_rows);
  if (part_rank != 0 && best->rank >= part_rank) return 0;
  if (deadline_passed(deadline_ns_)) return 0;
  if (unsigned status = compressor_.compress(best->rows, stream)) return status;
  if (stream.size() < pending_.size()) pending_.swap(stream);
  return 0;
}

void Assembler::write_fctl(ApngChunkWriter& writer, const FrameImage& frame, unsigned dispose) {
  std::vector<uint8_t> data;
  put_be32(data, writer.next_sequence());
  put_be32(data, rect_.width);
  put_be32(data, rect_.height);
  put_be32(data, rect_.x);
  put_be32(data, rect_.y);
  put_be16(data, frame.delay_num);
  put_be16(data, frame.delay_den);
  data.push_back(uint8_t(dispose));
  data.push_back(uint8_t(blend_));
  writer.write_chunk("fcTL", data.data(), data.size());
}

unsigned Assembler::run(std::vector<uint8_t>& out, uint32_t loop_count, bool hidden_first,
                        const std::vector<uint8_t>& header_chunks) {
  if (!measure_.ok()) return 83;
  const size_t n = frames_.size();
  if (n < 2) hidden_first = false;
  ApngChunkWriter writer(out);
  writer.write_signature();
  std::vector<uint8_t> data;
  put_be32(data, width_);
  put_be32(data, height_);
  data.insert(data.end(), {uint8_t(packing_.bit_depth), first_.color_type, 0, 0, 0});
  writer.write_chunk("IHDR", data.data(), data.size());
  writer.write_raw(header_chunks);
  if (n > 1) {
    data.clear();
    put_be32(data, uint32_t(n - (hidden_first ? 1 : 0)));
    put_be32(data, loop_count);
    writer.write_chunk("acTL", data.data(), data.size());
  }
  if (!first_.palette.empty()) writer.write_chunk("PLTE", first_.palette.data(), first_.palette.size());
  if (!first_.trns.empty()) {
    std::vector<uint8_t> trns = first_.trns;
    // A grey key is stored in the samples' own bit depth.
    if (first_.color_type == LCT_GREY && trns.size() >= 2) trns[1] = uint8_t(trns[1] / packing_.level_step);
    writer.write_chunk("tRNS", trns.data(), trns.size());
  }

  const FrameRect full{0, 0, width_, height_};
  const size_t first_animated = hidden_first ? 1 : 0;
  measure_rect(frames_[0].pixels, full, 0);
  if (unsigned status = compress_rect(ops_[0])) return status;
  if (hidden_first) {
    writer.write_frame_data(0, pending_, pending_raw_);
    measure_rect(frames_[1].pixels, full, 0);
    if (unsigned status = compress_rect(ops_[0])) return status;
  }
  rect_ = full;
  blend_ = 0;

  for (size_t i = first_animated; i + 1 < n; ++i) {
    for (FrameOp& op : ops_) op.valid = false;
    const std::vector<uint8_t>& current = frames_[i].pixels;
    const std::vector<uint8_t>& next = frames_[i + 1].pixels;
    find_change_rect(current, next, over_[0], 0);
    if (has_tcolor_ && background_is_zero()) {
      background_ = current;
      fill_rect(background_, rect_);
      find_change_rect(background_, next, over_[1], 1);
    }
    if (i > first_animated) find_change_rect(prev_, next, over_[2], 2);
    unsigned best = 0;
    for (unsigned k = 1; k < 6; ++k)
      if (ops_[k].valid && ops_[k].size < ops_[best].size) best = k;
    const unsigned dispose = best / 2;

    write_fctl(writer, frames_[i], dispose);
    writer.write_frame_data(i, pending_, pending_raw_);
    if (dispose != 2) {
      prev_ = current;
      if (dispose == 1) fill_rect(prev_, rect_);
    }
    rect_ = ops_[best].rect;
    blend_ = best % 2;
    if (unsigned status = compress_rect(ops_[best])) return status;
  }
  if (n > 1) write_fctl(writer, frames_[n - 1], 0);
  writer.write_frame_data(n - 1, pending_, pending_raw_);
  writer.write_chunk("IEND", nullptr, 0);
  return 0;
}

}  // namespace

unsigned assemble_apng(std::vector<uint8_t>& out, const std::vector<FrameImage>& frames,
                       uint32_t loop_count, bool hidden_first, const RowFilterFlags& flags, Job& job,
                       const std::vector<uint8_t>& header_chunks) {
  out.clear();
  if (frames.empty()) return 1;
  job.width = frames.front().width;
  job.height = frames.front().height;
  job.pixel_count = job.width * job.height;
  Assembler assembler(frames, flags, job);
  const unsigned status = assembler.run(out, loop_count, hidden_first, header_chunks);
  if (status != 0) out.clear();
  return status;
}
