#include "libs/png_encoder/filters/measured_filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "libs/deflate/deadline.h"
#include "libs/png_encoder/filters/alpha_cleaning.h"
#include "libs/png_encoder/backends/deflate_backends.h"
#include "libs/png_encoder/filters/row_pricer.h"
#include "libs/png_encoder/filters/zlib_meters.h"

namespace {

constexpr unsigned kTypes = 5;

// Rows measured together. Every measurement has a fixed cost that does not depend on how many
// bytes it measures (a copy of the running compressor's state and the finishing of its open
// block, or a reset of the compressor's tables), so measuring an image of many short rows row by
// row would cost far more per pixel than measuring a square image of the same size. A unit holds
// at least the bytes of one row of a square image of the same pixel count, so no image needs more
// measurements than that square one; square and wide images keep one row per unit. The rows of a
// unit share one filter type.
unsigned rows_per_unit(const FilterInput& in) {
  const double side = std::sqrt(static_cast<double>(in.width) * in.height);
  const double square_row = side * in.bpp() / 8.0 + 1;
  const double row = static_cast<double>(in.linebytes()) + 1;
  const double rows = std::floor(square_row / row);
  if (rows <= 1) return 1;
  return rows >= in.height ? in.height : static_cast<unsigned>(rows);
}

// Builds the five filter candidates of a unit of rows, each from its own copy of the rows cleaned
// for that filter type when cleaning is on.
class Candidates {
 public:
  enum class Cleaning { none, rgba, generic };

  Candidates(const FilterInput& in, Cleaning cleaning, unsigned unit_rows)
      : in_(in),
        n_(in.linebytes()),
        bytewidth_(in.bytewidth()),
        unit_rows_(unit_rows),
        cleaning_(cleaning),
        filtered_(kTypes * unit_rows * (n_ + 1)),
        cleaned_(cleaning == Cleaning::none ? 0 : kTypes * unit_rows * n_) {}

  // Filters count (at most the unit's) rows starting at rows, the first against above (null: an
  // all-zero row), each next one against the one before it as written for this type. With
  // cleaning, above is the cleaned row written before.
  void build(const uint8_t* rows, unsigned count, const uint8_t* above, unsigned type) {
    count_ = count;
    for (unsigned r = 0; r < count; ++r) {
      const uint8_t* row = rows + size_t{r} * n_;
      const uint8_t* source = row;
      if (cleaning_ != Cleaning::none) {
        uint8_t* copy = cleaned_row(type, r);
        std::memcpy(copy, row, n_);
        clean(copy, above, type);
        source = copy;
      }
      uint8_t* target = filtered_.data() + (size_t{type} * unit_rows_ + r) * (n_ + 1);
      target[0] = static_cast<uint8_t>(type);
      filter_row(target + 1, source, above, n_, bytewidth_, type);
      above = source;
    }
  }

  // The unit as written for a type: type byte and filtered row, row after row.
  const uint8_t* with_type(unsigned type) const { return filtered_.data() + size_t{type} * unit_rows_ * (n_ + 1); }
  size_t with_type_size() const { return size_t{count_} * (n_ + 1); }
  // The same without the first type byte.
  const uint8_t* filtered(unsigned type) const { return with_type(type) + 1; }
  size_t filtered_size() const { return with_type_size() - 1; }
  // The unit's last row as written for this type: cleaned for it, or the input row.
  const uint8_t* last_source(const uint8_t* rows, unsigned type) const {
    if (cleaning_ == Cleaning::none) return rows + size_t{count_ - 1} * n_;
    return cleaned_.data() + (size_t{type} * unit_rows_ + count_ - 1) * n_;
  }

 private:
  uint8_t* cleaned_row(unsigned type, unsigned r) { return cleaned_.data() + (size_t{type} * unit_rows_ + r) * n_; }

  void clean(uint8_t* copy, const uint8_t* above, unsigned type) const {
    if (cleaning_ == Cleaning::generic) {
      const unsigned sample_bytes = in_.bit_depth / 8;
      clean_transparent_generic(copy, above, n_, bytewidth_, bytewidth_ - sample_bytes, type);
      return;
    }
    if (type == 0) {
      // Invisible pixels under the None filter cost least as all-zero bytes.
      for (size_t i = 0; i + 3 < n_; i += 4)
        if (copy[i + 3] == 0) std::memset(copy + i, 0, 4);
      return;
    }
    clean_transparent_rgba(copy, above, n_, type, in_.predict_sub_paeth);
  }

  const FilterInput& in_;
  size_t n_;
  unsigned bytewidth_;
  unsigned unit_rows_;
  unsigned count_ = 0;
  Cleaning cleaning_;
  std::vector<uint8_t> filtered_;
  std::vector<uint8_t> cleaned_;
};

// Keeps the row written last, as the row above of the next one.
class RowAbove {
 public:
  explicit RowAbove(size_t n) : copy_(n) {}
  const uint8_t* get() const { return have_ ? copy_.data() : nullptr; }
  void set(const uint8_t* row) {
    std::memcpy(copy_.data(), row, copy_.size());
    have_ = true;
  }

 private:
  std::vector<uint8_t> copy_;
  bool have_ = false;
};

ZlibTuning tuning_of(const MeasuredPlan& plan) {
  return {plan.good_length, plan.max_lazy, plan.nice_length, plan.max_chain};
}

void write_unit(uint8_t* out, size_t y, size_t n, const Candidates& c, unsigned type) {
  std::memcpy(out + y * (n + 1), c.with_type(type), c.with_type_size());
}

// Past the file's time limit no unit is measured any more: each takes the type the unit before it
// chose, so the stage ends in the time of one plain filtering pass.
class LateUnits {
 public:
  explicit LateUnits(const FilterInput& in) : deadline_ns_(in.deadline_ns) {}
  bool now() {
    if (!late_ && deadline_ns_ != 0 && deflater::past_deadline(deadline_ns_)) late_ = true;
    return late_;
  }

 private:
  uint64_t deadline_ns_;
  bool late_ = false;
};

// Each candidate compressed alone by one reused stream; the smallest wins, ties to the lower type.
unsigned zlib_rows(uint8_t* out, const FilterInput& in, const MeasuredPlan& plan) {
  const size_t n = in.linebytes();
  const unsigned unit = rows_per_unit(in);
  const size_t most = size_t{unit} * (n + 1);
  RowMeter meter(plan.filtered_kind, measuring_window_bits(unit == 1 ? n : most), tuning_of(plan), most);
  if (!meter.ok()) return 83;
  const auto cleaning =
      rgba_cleaning_active(in) ? Candidates::Cleaning::rgba : Candidates::Cleaning::none;
  Candidates cand(in, cleaning, unit);
  RowAbove above(n);
  LateUnits late(in);
  unsigned best = 0;
  for (unsigned y = 0; y < in.height; y += unit) {
    const uint8_t* rows = in.rows + size_t{y} * n;
    const unsigned count = std::min(unit, in.height - y);
    if (late.now()) {
      cand.build(rows, count, above.get(), best);
      write_unit(out, y, n, cand, best);
      above.set(cand.last_source(rows, best));
      continue;
    }
    best = 0;
    size_t best_size = 0;
    for (unsigned t = 0; t < kTypes; ++t) {
      cand.build(rows, count, above.get(), t);
      const size_t size = meter.measure(cand.filtered(t), cand.filtered_size());
      if (size == 0) return 83;
      if (t == 0 || size < best_size) {
        best = t;
        best_size = size;
      }
    }
    write_unit(out, y, n, cand, best);
    above.set(cand.last_source(rows, best));
  }
  return 0;
}

// Each candidate appended to the stream of the rows chosen so far; the smallest finished stream
// wins, ties to the higher type.
unsigned zlib_stream(uint8_t* out, const FilterInput& in, const MeasuredPlan& plan) {
  const size_t n = in.linebytes();
  const unsigned unit = rows_per_unit(in);
  StreamMeter meter(plan.filtered_kind, measuring_window_bits(size_t{in.height} * (n + 1)),
                    tuning_of(plan));
  if (!meter.ok()) return 83;
  const auto cleaning =
      rgba_cleaning_active(in) ? Candidates::Cleaning::rgba : Candidates::Cleaning::none;
  Candidates cand(in, cleaning, unit);
  RowAbove above(n);
  LateUnits late(in);
  unsigned last = 0;
  for (unsigned y = 0; y < in.height; y += unit) {
    const uint8_t* rows = in.rows + size_t{y} * n;
    const unsigned count = std::min(unit, in.height - y);
    if (late.now()) {
      cand.build(rows, count, above.get(), last);
      write_unit(out, y, n, cand, last);
      above.set(cand.last_source(rows, last));
      continue;
    }
    unsigned best = kTypes;
    size_t best_size = 0;
    for (unsigned t = kTypes; t-- > 0;) {
      cand.build(rows, count, above.get(), t);
      const size_t size = meter.measure_finished(cand.with_type(t), cand.with_type_size());
      if (size == 0) return 83;
      if (best == kTypes || size < best_size) {
        best = t;
        best_size = size;
      }
    }
    write_unit(out, y, n, cand, best);
    if (!meter.append(cand.with_type(best), cand.with_type_size())) return 83;
    above.set(cand.last_source(rows, best));
    last = best;
  }
  return 0;
}

// Candidates measured with a libdeflate preset: alone, or after the previous written row.
unsigned libdeflate_rows(uint8_t* out, const FilterInput& in, unsigned preset, bool pair) {
  const size_t n = in.linebytes();
  const unsigned unit = rows_per_unit(in);
  const size_t most = size_t{unit} * (n + 1);
  PresetCompressor compressor(preset);
  if (!compressor.ok()) return 83;
  const bool clean = generic_cleaning_active(in);
  Candidates cand(in, clean ? Candidates::Cleaning::generic : Candidates::Cleaning::none, unit);
  std::vector<uint8_t> input(pair ? n + most : most);
  std::vector<uint8_t> compressed(compressor.bound(input.size()));
  RowAbove above(n);
  LateUnits late(in);
  unsigned best = 0;
  for (unsigned y = 0; y < in.height; y += unit) {
    const uint8_t* rows = in.rows + size_t{y} * n;
    const unsigned count = std::min(unit, in.height - y);
    if (late.now()) {
      cand.build(rows, count, above.get(), best);
      write_unit(out, y, n, cand, best);
      above.set(clean ? cand.last_source(rows, best) : rows + size_t{count - 1} * n);
      continue;
    }
    const bool with_previous = pair && y > 0;
    best = 0;
    size_t best_size = 0;
    for (unsigned t = 0; t < kTypes; ++t) {
      cand.build(rows, count, above.get(), t);
      const uint8_t* data = cand.filtered(t);
      size_t size_in = cand.filtered_size();
      if (with_previous) {
        // The row written before stays in the first n bytes of the input.
        std::memcpy(input.data() + n, data, size_in);
        data = input.data();
        size_in += n;
      }
      const size_t size = compressor.compress(data, size_in, compressed.data(), compressed.size());
      if (size == 0) continue;  // a failed measurement takes no part
      if (best_size == 0 || size < best_size) {
        best = t;
        best_size = size;
      }
    }
    write_unit(out, y, n, cand, best);
    const uint8_t* last_filtered = cand.with_type(best) + size_t{count - 1} * (n + 1) + 1;
    if (pair) std::memcpy(input.data(), last_filtered, n);
    above.set(clean ? cand.last_source(rows, best) : rows + size_t{count - 1} * n);
  }
  return 0;
}

// Hash-chain depth of the priced rows: deeper on small images, where it costs little.
constexpr unsigned kPricedChain = 24;
constexpr unsigned kPricedChainSmall = 96;
constexpr size_t kPricedSmallBytes = 256 * 1024;

// One pass of the priced rows: each unit's candidates priced after the units chosen so far, the
// cheapest written. Ties go to the lower type. Leaves in the pricer the counts of the chosen
// units' parse.
void priced_pass(uint8_t* out, const FilterInput& in, RowPricer& pricer) {
  const size_t n = in.linebytes();
  const unsigned unit = rows_per_unit(in);
  const bool clean = generic_cleaning_active(in);
  Candidates cand(in, clean ? Candidates::Cleaning::generic : Candidates::Cleaning::none, unit);
  RowAbove above(n);
  for (unsigned y = 0; y < in.height; y += unit) {
    const uint8_t* rows = in.rows + size_t{y} * n;
    const unsigned count = std::min(unit, in.height - y);
    const size_t pos = size_t{y} * (n + 1);
    unsigned best = 0;
    double best_bits = 0;
    for (unsigned t = 0; t < kTypes; ++t) {
      cand.build(rows, count, above.get(), t);
      std::memcpy(out + pos, cand.with_type(t), cand.with_type_size());
      const double bits = pricer.price(out, pos, cand.with_type_size());
      if (t == 0 || bits < best_bits) {
        best = t;
        best_bits = bits;
      }
    }
    cand.build(rows, count, above.get(), best);
    write_unit(out, y, n, cand, best);
    pricer.commit(out, pos, cand.with_type_size());
    above.set(clean ? cand.last_source(rows, best) : rows + size_t{count - 1} * n);
  }
}

unsigned priced_rows(uint8_t* out, const FilterInput& in, const MeasuredPlan& plan) {
  const size_t total = size_t{in.height} * (in.linebytes() + 1);
  const unsigned chain = total <= kPricedSmallBytes ? kPricedChainSmall : kPricedChain;
  deflater::CostModel model;
  for (unsigned pass = 0; pass < plan.passes; ++pass) {
    RowPricer pricer(total, chain);
    if (pass == 0) {
      pricer.use_learnt_model();
    } else {
      pricer.use_fixed_model(model);
    }
    priced_pass(out, in, pricer);
    deflater::Histogram h = pricer.histogram();
    h.litlen[deflater::kEndOfBlock] = 1;
    deflater::costs_from_histogram(h, model);
  }
  return 0;
}

}  // namespace

unsigned filter_measured(uint8_t* out, const FilterInput& in, const MeasuredPlan& plan) {
  try {
    switch (plan.method) {
      case MeasuredMethod::zlib_rows: return zlib_rows(out, in, plan);
      case MeasuredMethod::zlib_stream: return zlib_stream(out, in, plan);
      case MeasuredMethod::deflate_pair: return libdeflate_rows(out, in, 4, true);
      case MeasuredMethod::huffman_rows: return libdeflate_rows(out, in, 77, false);
      case MeasuredMethod::greedy_rows: return libdeflate_rows(out, in, 0, false);
      case MeasuredMethod::priced_rows: return priced_rows(out, in, plan);
    }
  } catch (const std::bad_alloc&) {
    return 83;
  }
  return 88;
}
