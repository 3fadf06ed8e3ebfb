#include "core/engine/png_coding/quantiser/quantize.h"

#include <cmath>
#include <cstddef>
#include <map>

#include "core/engine/job.h"

namespace {

constexpr int32_t kFarAway = 0x7FFFFFFF;  // distance of an entry before any colour is chosen
constexpr uint32_t kQueueBuckets = 8192;
constexpr int kCellLevels = 3;  // cells of 4, 8 and 16 values per component

// Rounds the root of a fifth of a squared distance, the common scale of priorities and radii.
inline uint32_t scaled_root(uint64_t squared) {
  return static_cast<uint32_t>(std::sqrt(0.2 * static_cast<double>(squared)) + 0.5);
}

// The greedy choice's view of the colour table: premultiplied colours (its distance space), the
// distance of each entry to its nearest chosen colour and which colour that is.
struct ColorEntries {
  const std::vector<uint32_t>& rgba;
  const std::vector<uint32_t>& count;
  std::vector<uint8_t> pr, pg, pb, pa;
  std::vector<int32_t> d2;  // squared distance to the nearest chosen colour
  std::vector<uint8_t> nearest;
  std::vector<uint8_t> chosen;

  explicit ColorEntries(const ColourTable& table) : rgba(table.rgba), count(table.count) {
    const size_t n = rgba.size();
    pr.resize(n);
    pg.resize(n);
    pb.resize(n);
    pa.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t packed = rgba[i];
      const int32_t a = static_cast<int32_t>(packed & 0xFF);
      pr[i] = static_cast<uint8_t>(static_cast<int32_t>((packed >> 24) & 0xFF) * a >> 8);
      pg[i] = static_cast<uint8_t>(static_cast<int32_t>((packed >> 16) & 0xFF) * a >> 8);
      pb[i] = static_cast<uint8_t>(static_cast<int32_t>((packed >> 8) & 0xFF) * a >> 8);
      pa[i] = static_cast<uint8_t>(a);
    }
    d2.assign(n, kFarAway);
    nearest.assign(n, 0);
    chosen.assign(n, 0);
  }

  size_t size() const { return rgba.size(); }
};

inline uint32_t pixel_key(const uint8_t* px) {
  return px[3] ? static_cast<uint32_t>(px[0]) << 24 | static_cast<uint32_t>(px[1]) << 16 |
                     static_cast<uint32_t>(px[2]) << 8 | px[3]
               : 0;
}

// Builds the entries and each pixel's entry. Keys are hashed by their top 12 bits into 4,096
// ordered maps; every fully transparent pixel shares key 0 and so one entry, and a pixel with the
// key of its predecessor skips the lookup. The pixels are first grouped by bucket so that each
// map is filled while it is small enough to stay in cache; the numbering by first appearance is
// restored afterwards.
void build_entries(const uint8_t* pixels, size_t pixel_count, ColourTable& table) {
  std::vector<uint32_t>& pixel_entry = table.pixel_entry;
  constexpr uint32_t kBuckets = 4096;
  std::vector<size_t> bucket_start(kBuckets + 1, 0);
  for (size_t p = 0; p < pixel_count; ++p) {
    const uint32_t key = pixel_key(pixels + p * 4);
    if (p == 0 || key != pixel_key(pixels + (p - 1) * 4)) ++bucket_start[(key >> 20) + 1];
  }
  for (uint32_t b = 0; b < kBuckets; ++b) bucket_start[b + 1] += bucket_start[b];

  // Key above pixel number, in pixel order within each bucket.
  std::vector<uint64_t> grouped(bucket_start[kBuckets]);
  {
    std::vector<size_t> fill(bucket_start.begin(), bucket_start.end() - 1);
    for (size_t p = 0; p < pixel_count; ++p) {
      const uint32_t key = pixel_key(pixels + p * 4);
      if (p == 0 || key != pixel_key(pixels + (p - 1) * 4)) {
        grouped[fill[key >> 20]++] = static_cast<uint64_t>(key) << 32 | p;
      }
    }
  }

  // Provisional numbers, by bucket; each looked-up pixel records its colour's number.
  pixel_entry.assign(pixel_count, 0);
  uint32_t provisional = 0;
  std::map<uint32_t, uint32_t> bucket;
  for (uint32_t b = 0; b < kBuckets; ++b) {
    bucket.clear();
    for (size_t g = bucket_start[b]; g < bucket_start[b + 1]; ++g) {
      const uint32_t key = static_cast<uint32_t>(grouped[g] >> 32);
      auto it = bucket.lower_bound(key);
      if (it == bucket.end() || it->first != key) it = bucket.emplace_hint(it, key, provisional++);
      pixel_entry[static_cast<uint32_t>(grouped[g])] = it->second;
    }
  }
  std::vector<uint64_t>().swap(grouped);

  // Final numbers in order of first appearance, with the counts.
  constexpr uint32_t kUnnumbered = 0xFFFFFFFFu;
  std::vector<uint32_t> final_number(provisional, kUnnumbered);
  uint32_t entry = 0;
  for (size_t p = 0; p < pixel_count; ++p) {
    const uint8_t* px = pixels + p * 4;
    if (p == 0 || pixel_key(px) != pixel_key(px - 4)) {
      uint32_t& number = final_number[pixel_entry[p]];
      if (number == kUnnumbered) {
        number = static_cast<uint32_t>(table.rgba.size());
        table.rgba.push_back(static_cast<uint32_t>(px[0]) << 24 | static_cast<uint32_t>(px[1]) << 16 |
                             static_cast<uint32_t>(px[2]) << 8 | px[3]);
        table.count.push_back(0);
      }
      entry = number;
    }
    pixel_entry[p] = entry;
    ++table.count[entry];
  }
}

// The greedy selection: chosen colours, the running coverage error and the palette order.
struct Selection {
  ColorEntries& e;
  std::vector<uint32_t> order;  // entry of each palette index
  int64_t error = 0;            // sum of count x d2 over all entries

  void recompute_error() {
    error = 0;
    for (size_t i = 0; i < e.size(); ++i) error += static_cast<int64_t>(e.count[i]) * e.d2[i];
  }

  void choose(uint32_t c) {
    const uint8_t k = static_cast<uint8_t>(order.size());
    error -= static_cast<int64_t>(e.count[c]) * e.d2[c];
    e.d2[c] = 0;
    e.nearest[c] = k;
    e.chosen[c] = 1;
    order.push_back(c);
    const int32_t cr = e.pr[c], cg = e.pg[c], cb = e.pb[c], ca = e.pa[c];
    const size_t n = e.size();
    int32_t* d2 = e.d2.data();
    const uint8_t *pr = e.pr.data(), *pg = e.pg.data(), *pb = e.pb.data(), *pa = e.pa.data();
    const uint32_t* count = e.count.data();
    uint8_t* nearest = e.nearest.data();
    int64_t delta = 0;
    // Distances are computed a block at a time in a loop the compiler can vectorise; only the
    // few entries that come closer take the slower update.
    constexpr size_t kBlock = 512;
    int32_t dist[kBlock];
    for (size_t base = 0; base < n; base += kBlock) {
      const size_t len = n - base < kBlock ? n - base : kBlock;
      for (size_t j = 0; j < len; ++j) {
        const int32_t dr = pr[base + j] - cr, dg = pg[base + j] - cg;
        const int32_t db = pb[base + j] - cb, da = pa[base + j] - ca;
        dist[j] = dr * dr + dg * dg + db * db + da * da;
      }
      for (size_t j = 0; j < len; ++j) {
        const size_t i = base + j;
        if (dist[j] < d2[i]) {  // d2 of 0 can never shrink, so this also skips the chosen colours
          delta += static_cast<int64_t>(dist[j] - d2[i]) * count[i];
          d2[i] = dist[j];
          nearest[i] = k;
        }
      }
    }
    error += delta;
  }
};

// Interleaves the bits of one byte to every fourth position.
constexpr uint32_t spread_bits(uint32_t v) {
  uint32_t out = 0;
  for (int i = 0; i < 8; ++i) out |= ((v >> i) & 1u) << (4 * i);
  return out;
}

struct SpreadTable {
  uint32_t v[256];
  constexpr SpreadTable() : v() {
    for (uint32_t i = 0; i < 256; ++i) v[i] = spread_bits(i);
  }
};
constexpr SpreadTable kSpread;

// How the unchosen entries crowd around each one: the radius of its own cell at three sizes and
// the pixels of other unchosen entries in the rings between those cells.
struct Neighbourhood {
  std::vector<uint8_t> radius[kCellLevels];
  std::vector<uint32_t> ring[kCellLevels];
};

void measure_neighbourhood(const ColorEntries& e, Neighbourhood& nb) {
  const size_t n = e.size();
  // Radius per cell size and component value, tabulated once for all entries.
  uint32_t far_sq[kCellLevels][256];
  for (int level = 0; level < kCellLevels; ++level) {
    const uint32_t size = 4u << level;
    for (uint32_t x = 0; x < 256; ++x) {
      const uint32_t low = x % size;
      const uint32_t m = low > size - 1 - low ? low : size - 1 - low;
      far_sq[level][x] = m * m;
    }
  }
  std::vector<uint64_t> coded;  // Morton code above the entry number, for sorting
  coded.reserve(n);
  for (int level = 0; level < kCellLevels; ++level) {
    nb.radius[level].assign(n, 0);
    nb.ring[level].assign(n, 0);
  }
  for (size_t i = 0; i < n; ++i) {
    if (e.chosen[i]) continue;
    const uint32_t r = static_cast<uint32_t>(e.pr[i]), g = static_cast<uint32_t>(e.pg[i]);
    const uint32_t b = static_cast<uint32_t>(e.pb[i]), a = static_cast<uint32_t>(e.pa[i]);
    for (int level = 0; level < kCellLevels; ++level) {
      const uint32_t* t = far_sq[level];
      nb.radius[level][i] = static_cast<uint8_t>(scaled_root(t[r] + t[g] + t[b] + t[a]));
    }
    const uint32_t morton =
        (kSpread.v[r] << 3 | kSpread.v[g] << 2 | kSpread.v[b] << 1 | kSpread.v[a]) >> 8;
    coded.push_back(static_cast<uint64_t>(morton) << 32 | i);
  }

  // Radix sort on the 24-bit code puts every cell of every size in one contiguous run.
  std::vector<uint64_t> scratch(coded.size());
  for (int shift = 32; shift < 56; shift += 8) {
    size_t offsets[257] = {};
    for (uint64_t v : coded) ++offsets[((v >> shift) & 0xFF) + 1];
    for (int d = 0; d < 256; ++d) offsets[d + 1] += offsets[d];
    for (uint64_t v : coded) scratch[offsets[(v >> shift) & 0xFF]++] = v;
    coded.swap(scratch);
  }
  std::vector<uint64_t>().swap(scratch);  // given back before the cell totals take as much again

  std::vector<uint64_t> cell_total[kCellLevels - 1];
  for (int level = 0; level < kCellLevels; ++level) {
    if (level + 1 < kCellLevels) cell_total[level].assign(n, 0);
    const int shift = 32 + 4 * level;
    size_t start = 0;
    while (start < coded.size()) {
      const uint64_t cell = coded[start] >> shift;
      size_t end = start;
      uint64_t total = 0;
      while (end < coded.size() && (coded[end] >> shift) == cell) {
        total += e.count[static_cast<uint32_t>(coded[end])];
        ++end;
      }
      for (size_t j = start; j < end; ++j) {
        const uint32_t i = static_cast<uint32_t>(coded[j]);
        const uint64_t inner = level ? cell_total[level - 1][i] : e.count[i];
        nb.ring[level][i] = static_cast<uint32_t>(total - inner);
      }
      if (level + 1 < kCellLevels) {
        for (size_t j = start; j < end; ++j) cell_total[level][static_cast<uint32_t>(coded[j])] = total;
      }
      start = end;
    }
  }
}

uint32_t queue_bucket(const ColorEntries& e, const Neighbourhood& nb, uint32_t i) {
  const uint32_t p = scaled_root(static_cast<uint64_t>(e.d2[i]));
  uint64_t q = static_cast<uint64_t>(e.count[i]) * p;
  for (int level = 0; level < kCellLevels; ++level) {
    const uint32_t r = nb.radius[level][i];
    if (r < p) q += static_cast<uint64_t>(p - r) * nb.ring[level][i];
  }
  q /= 16;
  return q < kQueueBuckets - 1 ? static_cast<uint32_t>(q) : kQueueBuckets - 1;
}

}  // namespace

void build_colour_table(const std::vector<uint8_t>& image, size_t pixel_count, ColourTable& table) {
  table.rgba.clear();
  table.count.clear();
  table.pixel_entry.clear();
  if (pixel_count == 0 || image.size() < pixel_count * 4) return;
  build_entries(image.data(), pixel_count, table);
}

std::vector<uint32_t> choose_greedy_palette(const ColourTable& table, size_t pixel_count, uint32_t target,
                                            std::vector<uint8_t>& nearest) {
  // A target of 0 would divide by zero below; more than 256 does not fit a palette.
  if (target < 1) target = 1;
  if (target > 256) target = 256;
  ColorEntries entries(table);
  const size_t n = entries.size();
  Selection sel{entries, {}, 0};
  if (n == 0) {
    nearest.clear();
    return {};
  }
  sel.recompute_error();
  const uint64_t coverage = pixel_count * 4 / target;
  for (uint32_t i = 0; i < n && sel.order.size() < 256; ++i) {
    if (entries.count[i] > coverage) sel.choose(i);
  }
  if (sel.order.empty()) {
    uint32_t best = 0;
    for (uint32_t i = 1; i < n; ++i) {
      if (entries.count[i] > entries.count[best]) best = i;
    }
    sel.choose(best);
  }
  sel.recompute_error();

  Neighbourhood nb;
  measure_neighbourhood(entries, nb);

  // Stacks threaded through the entries: head per bucket, next per entry.
  std::vector<int32_t> head(kQueueBuckets, -1);
  std::vector<int32_t> next(n, -1);
  auto push = [&](uint32_t bucket, uint32_t i) {
    next[i] = head[bucket];
    head[bucket] = static_cast<int32_t>(i);
  };
  for (uint32_t i = 0; i < n; ++i) {
    if (!entries.chosen[i]) push(queue_bucket(entries, nb, i), i);
  }
  int32_t top = kQueueBuckets - 1;
  while (top >= 0 && head[top] < 0) --top;

  // Once the error is small, every further round adds its shortfall; enough of it ends the search.
  const int64_t small_error = static_cast<int64_t>(2 * coverage);
  const double enough = 10.0 * static_cast<double>(small_error);
  double shortfall = 0;
  while (sel.order.size() < target && top >= 0) {
    if (sel.error < small_error) {
      shortfall += static_cast<double>(small_error - sel.error);
      if (shortfall >= enough) break;
    }
    const uint32_t i = static_cast<uint32_t>(head[top]);
    head[top] = next[i];
    const uint32_t bucket = queue_bucket(entries, nb, i);
    if (bucket < static_cast<uint32_t>(top)) {
      push(bucket, i);
    } else {
      sel.choose(i);
    }
    while (top >= 0 && head[top] < 0) --top;
  }
  nearest.swap(entries.nearest);
  return sel.order;
}

uint32_t quantize_palette(const std::vector<uint8_t>& image, std::vector<uint8_t>& index_image,
                          PaletteBuffer& palette, uint32_t width, uint32_t height, uint32_t target) {
  const size_t pixel_count = static_cast<size_t>(width) * height;
  index_image.assign(pixel_count, 0);
  if (pixel_count == 0 || image.size() < pixel_count * 4) return 0;
  ColourTable table;
  build_colour_table(image, pixel_count, table);
  std::vector<uint8_t> nearest;
  const std::vector<uint32_t> order = choose_greedy_palette(table, pixel_count, target, nearest);
  for (size_t k = 0; k < order.size(); ++k) {
    const uint32_t packed = table.rgba[order[k]];
    palette[k * 4 + 0] = static_cast<uint8_t>(packed >> 24);
    palette[k * 4 + 1] = static_cast<uint8_t>(packed >> 16);
    palette[k * 4 + 2] = static_cast<uint8_t>(packed >> 8);
    palette[k * 4 + 3] = static_cast<uint8_t>(packed);
  }
  for (size_t p = 0; p < pixel_count; ++p) index_image[p] = nearest[table.pixel_entry[p]];
  return static_cast<uint32_t>(order.size() * 4);
}

void set_palette_target(Job& job) {
  if (job.mode != kModeQuantize || job.resize == 0) return;
  // count x 1.6 never ends in exactly one half, so integer rounding matches rounding away from 0.
  const uint64_t t = (static_cast<uint64_t>(job.color_count) * 16 + 5) / 10;
  if (t <= 47) {
    const uint8_t q = job.quality;
    job.palette_target = q <= 74 ? 48 : q <= 79 ? 88 : q <= 84 ? 128 : q <= 89 ? 168 : q <= 94 ? 208 : 256;
  } else {
    job.palette_target = (t <= 256 && job.quality <= 94) ? static_cast<uint16_t>(t) : 256;
  }
}

uint16_t quality_palette_cap(uint8_t quality) {
  // Fewer colours compress better and look coarser; a palette is never cut below 64 entries,
  // where rich images start to band even with dithering.
  if (quality >= 80) return 256;
  if (quality >= 70) return 192;
  if (quality >= 60) return 128;
  if (quality >= 50) return 96;
  return 64;
}
