/*
 * Collects row pointers, geometry and quantisation tables from a decompressor into a plain view,
 * then hashes the blocks through those same pointers. Hashing the view again later and comparing
 * with the stored value shows whether the blocks changed. The view borrows its rows, so it must
 * not outlive the decompressor's image pool.
 */
#include "core/engine/jpeg_coefficient_view.h"

#include <cstring>

#include "core/engine/jpeg_objects.h"

namespace {

const JQUANT_TBL* quant_table(const jpeg_decompress_struct& info, int c) {
  const jpeg_component_info& comp = info.comp_info[c];
  if (comp.quant_table) return comp.quant_table;  // the table the coefficients were read with
  const int n = comp.quant_tbl_no;
  return n >= 0 && n < NUM_QUANT_TBLS ? info.quant_tbl_ptrs[n] : nullptr;
}

// Odd, so multiplying by it modulo 2^64 loses no information.
constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;

}  // namespace

bool view_coefficients(DecompressorRecord* d, jvirt_barray_ptr* arrays, JpegCoefficientsView* view) {
  // A fatal library error lands here and may leave the view half filled. This replaces the
  // caller's jump target, so the caller must arm its own again before its next library call.
  if (setjmp(d->error.jump)) return false;
  const jpeg_decompress_struct& info = d->info;
  j_common_ptr common = reinterpret_cast<j_common_ptr>(&d->info);
  if (!arrays || info.num_components < 1 || info.num_components > MAX_COMPONENTS) return false;
  view->components = info.num_components;
  view->colour_space = info.jpeg_color_space;
  view->precision = info.data_precision;
  view->width = info.image_width;
  view->height = info.image_height;
  view->max_h = info.max_h_samp_factor;
  view->max_v = info.max_v_samp_factor;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& comp = info.comp_info[c];
    JpegComponentView& out = view->comp[c];
    out.width_in_blocks = comp.width_in_blocks;
    out.height_in_blocks = comp.height_in_blocks;
    out.h_samp = comp.h_samp_factor;
    out.v_samp = comp.v_samp_factor;
    const JQUANT_TBL* q = quant_table(info, c);
    out.has_quant = q != nullptr;
    if (q) std::memcpy(out.quant, q->quantval, sizeof out.quant);
    // The extra entry keeps the request above zero bytes even for a component without rows.
    auto* rows = static_cast<JBLOCKROW*>(
        (*d->info.mem->alloc_small)(common, JPOOL_IMAGE, sizeof(JBLOCKROW) * (comp.height_in_blocks + 1)));
    for (JDIMENSION r = 0; r < comp.height_in_blocks; ++r)
      rows[r] = (*d->info.mem->access_virt_barray)(common, arrays[c], r, 1, FALSE)[0];
    out.rows = rows;
  }
  view->fingerprint = coefficients_fingerprint(*view);
  return true;
}

uint64_t coefficients_fingerprint(const JpegCoefficientsView& view) {
  // Four independent lanes keep the multiplications from waiting on each other.
  uint64_t lane[4] = {1, 2, 3, 4};
  for (int c = 0; c < view.components; ++c) {
    const JpegComponentView& comp = view.comp[c];
    // A block is 64 two-byte coefficients, or 16 words, so 3 blocks give 48; the count is a
    // multiple of four and the four-word reads end exactly at the row's last block.
    const size_t words = size_t(comp.width_in_blocks) * sizeof(JBLOCK) / sizeof(uint64_t);
    for (JDIMENSION r = 0; r < comp.height_in_blocks; ++r) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(comp.rows[r]);
      for (size_t w = 0; w < words; w += 4) {
        uint64_t v[4];
        std::memcpy(v, bytes + w * sizeof(uint64_t), sizeof v);
        for (int k = 0; k < 4; ++k) lane[k] = (lane[k] ^ v[k]) * kMultiplier;
      }
    }
  }
  uint64_t h = 0;
  // The shift feeds high bits back down, since multiplication only carries upwards.
  for (uint64_t l : lane) h = (h ^ l ^ (l >> 29)) * kMultiplier;
  return h;
}
