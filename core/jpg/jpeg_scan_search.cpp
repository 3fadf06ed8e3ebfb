#include "core/jpg/jpeg_scan_search.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "core/engine/deadline.h"
#include "core/jpg/jpeg_scan_cost.h"
#include "core/jpg/jpeg_scan_tables.h"

namespace {

// An encoder codes at most this many blocks per MCU of an interleaved scan.
constexpr int kMaxBlocksInMcu = 10;
constexpr int kMaxComponentsInScan = 4;
// Blocks of a component the band search measures: a share of the component, within bounds, so
// that the search costs about as much per block as the encoding itself. Larger components are
// sampled by block rows.
constexpr size_t kMinSampledBlocks = 400;
constexpr size_t kMaxSampledBlocks = 2000;
constexpr size_t kSampledShare = 24;

size_t sampled_blocks(const ComponentCoefficients& c) {
  size_t blocks = size_t(c.width_in_blocks) * c.height_in_blocks;
  return std::min(kMaxSampledBlocks, std::max(kMinSampledBlocks, blocks / kSampledShare));
}

// The search space of one effort level: the positions where a band may end, and the deepest
// successive-approximation split for luminance and chrominance.
struct SearchSpace {
  std::vector<int> band_ends;
  int luma_max_al;
  int chroma_max_al;
};

SearchSpace space_for(unsigned level) {
  if (level >= 4)
    return {std::vector<int>(std::begin(kLevel4BandEnds), std::end(kLevel4BandEnds)), kLevel4LumaMaxAl,
            kLevel4ChromaMaxAl};
  return {std::vector<int>(std::begin(kLevel3BandEnds), std::end(kLevel3BandEnds)), kLevel3LumaMaxAl,
          kLevel3ChromaMaxAl};
}

// A band of coefficient positions coded by one scan, with the scan's point transform.
struct Band {
  int ss;
  int se;
  int al;
};

// Sizes of every band between two cut positions, for first scans at each depth and for each
// refinement step.
class BandSizes {
 public:
  BandSizes(const ZigzagBlocks& z, const std::vector<int>& ends, int max_al)
      : cuts_(1, 0), max_al_(max_al) {
    cuts_.insert(cuts_.end(), ends.begin(), ends.end());
    n_ = cuts_.size();
    first_.assign(size_t(max_al + 1) * n_ * n_, UINT64_MAX);
    refine_.assign(size_t(max_al + 1) * n_ * n_, UINT64_MAX);
    std::vector<uint64_t> out;
    for (size_t i = 0; i + 1 < n_; ++i) {
      int ss = cuts_[i] + 1;
      for (int al = 0; al <= max_al; ++al) {
        ac_first_band_bytes(z, ss, al, cuts_, out);
        for (size_t j = i + 1; j < n_; ++j) first_[index(al, i, j)] = out[j];
        if (al == max_al) continue;
        ac_refine_band_bytes(z, ss, al, cuts_, out);
        for (size_t j = i + 1; j < n_; ++j) refine_[index(al, i, j)] = out[j];
      }
    }
  }
  size_t count() const { return n_; }
  int cut(size_t i) const { return cuts_[i]; }
  int max_al() const { return max_al_; }
  // First scan of the band at point transform al.
  uint64_t first(int al, size_t i, size_t j) const { return first_[index(al, i, j)]; }
  // Refinement scan sending bit al of the band (from al + 1).
  uint64_t refine(int al, size_t i, size_t j) const { return refine_[index(al, i, j)]; }

 private:
  size_t index(int al, size_t i, size_t j) const { return (size_t(al) * n_ + i) * n_ + j; }
  std::vector<int> cuts_;
  int max_al_;
  size_t n_ = 0;
  std::vector<uint64_t> first_;
  std::vector<uint64_t> refine_;
};

// The scans of one component: first scans, then refinement scans from the top bit down.
struct ComponentPlan {
  std::vector<Band> first;
  std::vector<Band> refinements;  // al of a refinement is the bit it sends (Ah = al + 1)
  uint64_t bytes = UINT64_MAX;
};

// Best partition of every prefix 1..cut(j) for one refinement bit: out[j] is its size, and
// from[j] the cut where its last band starts.
void refinement_prefixes(const BandSizes& sizes, int bit, std::vector<uint64_t>& out,
                         std::vector<size_t>& from) {
  const size_t n = sizes.count();
  out.assign(n, UINT64_MAX);
  from.assign(n, 0);
  out[0] = 0;
  for (size_t j = 1; j < n; ++j)
    for (size_t i = 0; i < j; ++i) {
      uint64_t c = sizes.refine(bit, i, j);
      if (out[i] == UINT64_MAX || c == UINT64_MAX) continue;
      if (out[i] + c < out[j]) {
        out[j] = out[i] + c;
        from[j] = i;
      }
    }
}

// Chooses bands and depths for one component. Depths never grow towards higher frequencies, so
// the positions refined for a bit always form a prefix 1..P, which that bit's refinement scans
// partition in their own best way. This covers one depth for everything as well as deeper
// approximation of the low frequencies only.
ComponentPlan plan_component(const ZigzagBlocks& z, int max_al, const std::vector<int>& ends) {
  BandSizes sizes(z, ends, max_al);
  const size_t n = sizes.count();
  const size_t depths = size_t(max_al) + 1;
  std::vector<std::vector<uint64_t>> prefix(depths);
  std::vector<std::vector<size_t>> prefix_from(depths);
  for (int bit = 0; bit < max_al; ++bit) refinement_prefixes(sizes, bit, prefix[size_t(bit)], prefix_from[size_t(bit)]);

  // State (j, d): bands cover 1..cut(j), the last one at depth d; refinements of bits below the
  // depth of an earlier band but not below d are already charged.
  const uint64_t none = UINT64_MAX;
  std::vector<uint64_t> best(n * depths, none);
  std::vector<size_t> from_cut(n * depths, 0);
  std::vector<int> from_depth(n * depths, 0);
  auto at = [&](size_t j, int d) { return j * depths + size_t(d); };
  for (int d = 0; d <= max_al; ++d) best[at(0, d)] = 0;  // nothing placed yet
  for (size_t i = 0; i + 1 < n; ++i)
    for (int d = 0; d <= max_al; ++d) {
      uint64_t base = best[at(i, d)];
      if (base == none) continue;
      for (int e = 0; e <= d; ++e) {
        // Bits e..d-1 are refined exactly up to cut(i) when the depth drops from d to e.
        uint64_t charge = 0;
        if (i > 0)
          for (int bit = e; bit < d; ++bit) charge += prefix[size_t(bit)][i];
        if (charge >= none) continue;
        for (size_t j = i + 1; j < n; ++j) {
          uint64_t c = sizes.first(e, i, j);
          if (c == none) continue;
          uint64_t total = base + charge + c;
          if (total < best[at(j, e)]) {
            best[at(j, e)] = total;
            from_cut[at(j, e)] = i;
            from_depth[at(j, e)] = d;
          }
        }
      }
    }
  ComponentPlan plan;
  int last_depth = 0;
  for (int d = 0; d <= max_al; ++d) {
    uint64_t total = best[at(n - 1, d)];
    if (total == none) continue;
    for (int bit = 0; bit < d; ++bit) total += prefix[size_t(bit)][n - 1];
    if (total < plan.bytes) {
      plan.bytes = total;
      last_depth = d;
    }
  }
  // Walk back: the bands, and for every bit the prefix its refinement covers.
  std::vector<size_t> refined_up_to(depths, 0);
  for (int bit = 0; bit < last_depth; ++bit) refined_up_to[size_t(bit)] = n - 1;
  size_t j = n - 1;
  int d = last_depth;
  while (j > 0) {
    size_t i = from_cut[at(j, d)];
    int previous = from_depth[at(j, d)];
    plan.first.insert(plan.first.begin(), Band{sizes.cut(i) + 1, sizes.cut(j), d});
    if (i > 0)
      for (int bit = d; bit < previous; ++bit) refined_up_to[size_t(bit)] = i;
    j = i;
    d = previous;
  }
  for (int bit = max_al - 1; bit >= 0; --bit) {
    std::vector<Band> bands;
    for (size_t k = refined_up_to[size_t(bit)]; k > 0; k = prefix_from[size_t(bit)][k])
      bands.insert(bands.begin(), Band{sizes.cut(prefix_from[size_t(bit)][k]) + 1, sizes.cut(k), bit});
    plan.refinements.insert(plan.refinements.end(), bands.begin(), bands.end());
  }
  return plan;
}

void add_scan(ScanScript* script, int components, const int* index, int ss, int se, int ah, int al) {
  if (script->count >= kMaxScriptScans) return;
  jpeg_scan_info& s = script->scans[script->count++];
  s.comps_in_scan = components;
  for (int i = 0; i < components; ++i) s.component_index[i] = index[i];
  s.Ss = ss;
  s.Se = se;
  s.Ah = ah;
  s.Al = al;
}

void add_dc_scans(ScanScript* script, int count, bool interleaved, int ah, int al) {
  int all[kMaxComponentsInScan] = {0, 1, 2, 3};
  if (interleaved) {
    add_scan(script, count, all, 0, 0, ah, al);
    return;
  }
  for (int c = 0; c < count; ++c) add_scan(script, 1, &all[c], 0, 0, ah, al);
}

}  // namespace

void search_scan_script(const CoefficientImage& image, unsigned level, ScanScript* script, uint64_t deadline_ns) {
  script->count = 0;
  if (image.count < 1 || image.count > MAX_COMPONENTS) return;
  std::vector<ZigzagBlocks> components;
  components.reserve(size_t(image.count));
  int blocks_in_mcu = 0;
  for (int c = 0; c < image.count; ++c) {
    const ComponentCoefficients& cc = image.components[c];
    if (!cc.rows || cc.width_in_blocks == 0 || cc.height_in_blocks == 0) return;
    components.push_back(to_zigzag(cc, sampled_blocks(cc)));
    blocks_in_mcu += cc.h_samp * cc.v_samp;
  }
  const bool interleaved =
      image.count == 1 || (image.count <= kMaxComponentsInScan && blocks_in_mcu <= kMaxBlocksInMcu);

  // DC: one pass at full precision, or the top bits first and the last bit in a refinement.
  const DcScanSizes dc = dc_scan_sizes(image, interleaved);
  const uint64_t dc_plain = dc.plain;
  const uint64_t dc_split = dc.split;
  const int dc_al = dc_split < dc_plain ? 1 : 0;

  const SearchSpace space = space_for(level);
  std::vector<ComponentPlan> plans;
  for (int c = 0; c < image.count; ++c) {
    if (deadline_passed(deadline_ns)) return;
    plans.push_back(plan_component(components[size_t(c)], c == 0 ? space.luma_max_al : space.chroma_max_al,
                                   space.band_ends));
  }

  script->estimated_bytes = std::min(dc_plain, dc_split);
  for (const ComponentPlan& p : plans) script->estimated_bytes += p.bytes;
  add_dc_scans(script, image.count, interleaved, 0, dc_al);
  for (int c = 0; c < image.count; ++c)
    for (const Band& b : plans[size_t(c)].first) add_scan(script, 1, &c, b.ss, b.se, 0, b.al);
  for (int c = 0; c < image.count; ++c)
    for (const Band& b : plans[size_t(c)].refinements) add_scan(script, 1, &c, b.ss, b.se, b.al + 1, b.al);
  if (dc_al) add_dc_scans(script, image.count, interleaved, 1, 0);
}
