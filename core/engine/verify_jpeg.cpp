#include "core/engine/verify_jpeg.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/engine/jpeg_coefficient_view.h"
#include "core/engine/jpeg_objects.h"
#include "core/engine/jpeg_scan_compare.h"

namespace {

// A decompressor whose warnings are counted and the first one kept, never printed: a check
// must stay silent.
struct QuietDecompressor : DecompressorRecord {
  char first_warning[JMSG_LENGTH_MAX] = {};
  QuietDecompressor() : DecompressorRecord(true) {
    error.pub.emit_message = count_warning;
    info.client_data = this;
  }
  static void count_warning(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    auto* self = static_cast<QuietDecompressor*>(cinfo->client_data);
    if (cinfo->err->num_warnings++ == 0) cinfo->err->format_message(cinfo, self->first_warning);
  }
};

// The error that ended the library's work.
std::string last_message(QuietDecompressor& d) {
  char text[JMSG_LENGTH_MAX] = {};
  d.error.pub.format_message(reinterpret_cast<j_common_ptr>(&d.info), text);
  return text;
}

// The setjmp frames below own only plain pointers, so the long jump skips no destructor.
bool read_coefficients(QuietDecompressor* d, const uint8_t* data, size_t size, jvirt_barray_ptr** arrays) {
  if (setjmp(d->error.jump)) return false;
  d->create();
  jpeg_mem_src(&d->info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d->info, TRUE);
  *arrays = jpeg_read_coefficients(&d->info);
  return *arrays != nullptr;
}

// How a transform moves a picture: the output pixel (x', y') shows the source pixel found by
// swapping the axes first (transpose) and then mirroring the source's x and/or y.
struct Mapping {
  bool swap = false;
  bool mirror_x = false;
  bool mirror_y = false;
};

Mapping mapping_for(unsigned orientation) {
  switch (orientation) {
    case 2: return {false, true, false};  // mirrored left to right
    case 3: return {false, true, true};   // turned 180 degrees
    case 4: return {false, false, true};  // mirrored top to bottom
    case 5: return {true, false, false};  // transposed
    case 6: return {true, false, true};   // turned 90 degrees clockwise
    case 7: return {true, true, true};    // transposed across the other diagonal
    case 8: return {true, true, false};   // turned 90 degrees anticlockwise
    default: return {};
  }
}

// Within a block the same move acts on the DCT coefficients: mirroring an axis negates the odd
// frequencies along it, swapping the axes transposes the block. out[k] = sign[k] * in[from[k]].
struct BlockMove {
  int from[64];
  int sign[64];
  bool identity = true;
};

BlockMove block_move(const Mapping& m) {
  BlockMove move;
  for (int k = 0; k < 64; ++k) {
    const int row = k / 8, col = k % 8;  // vertical and horizontal frequency of the output
    // Frequencies of the source coefficient along the source's x and y axes.
    const int fx = m.swap ? row : col;
    const int fy = m.swap ? col : row;
    move.from[k] = fy * 8 + fx;
    move.sign[k] = ((m.mirror_x && (fx & 1)) != (m.mirror_y && (fy & 1))) ? -1 : 1;
    if (move.from[k] != k || move.sign[k] != 1) move.identity = false;
  }
  return move;
}

const JQUANT_TBL* quant_table(const jpeg_decompress_struct& info, int c) {
  const jpeg_component_info& comp = info.comp_info[c];
  if (comp.quant_table) return comp.quant_table;  // the table the coefficients were read with
  const int n = comp.quant_tbl_no;
  return n >= 0 && n < NUM_QUANT_TBLS ? info.quant_tbl_ptrs[n] : nullptr;
}

// The source region of one component that the result should show, in blocks.
struct ComponentRegion {
  JDIMENSION blocks_wide = 0;
  JDIMENSION blocks_high = 0;
};

struct Difference {
  int component = 0;
  JDIMENSION row = 0, col = 0;  // block of the result
};

bool compare_component(const JpegComponentView* src, QuietDecompressor* res, jvirt_barray_ptr res_array,
                       const ComponentRegion* region, const Mapping* m, const BlockMove* move, JDIMENSION out_wide,
                       JDIMENSION out_high, Difference* difference, bool* equal) {
  if (setjmp(res->error.jump)) return false;
  j_common_ptr res_common = reinterpret_cast<j_common_ptr>(&res->info);
  *equal = true;
  for (JDIMENSION oy = 0; oy < out_high; ++oy) {
    JBLOCKROW out_row = res->info.mem->access_virt_barray(res_common, res_array, oy, 1, FALSE)[0];
    JBLOCKROW in_row = nullptr;
    if (!m->swap) {
      const JDIMENSION sy = m->mirror_y ? region->blocks_high - 1 - oy : oy;
      in_row = src->rows[sy];
      if (move->identity) {
        if (std::memcmp(out_row, in_row, sizeof(JBLOCK) * out_wide) == 0) continue;
      }
    }
    for (JDIMENSION ox = 0; ox < out_wide; ++ox) {
      JDIMENSION sx;
      if (m->swap) {
        sx = m->mirror_x ? region->blocks_wide - 1 - oy : oy;
        const JDIMENSION sy = m->mirror_y ? region->blocks_high - 1 - ox : ox;
        in_row = src->rows[sy];
      } else {
        sx = m->mirror_x ? region->blocks_wide - 1 - ox : ox;
      }
      const JCOEF* in = in_row[sx];
      const JCOEF* out = out_row[ox];
      for (int k = 0; k < 64; ++k) {
        if (out[k] != JCOEF(move->sign[k] * in[move->from[k]])) {
          *equal = false;
          difference->row = oy;
          difference->col = ox;
          return true;
        }
      }
    }
  }
  return true;
}

// The extent of the source the result covers along one axis of the source, in pixels (region),
// checked against the source's extent (full): an axis that is not mirrored is kept whole; a
// mirrored one must end on a block boundary of every compared component, and may fall short of
// the source only by the partial edge blocks a trimming transform drops.
bool axis_fits(JDIMENSION region, JDIMENSION full, bool mirrored, bool trim, const JpegCoefficientsView& src,
               int components, bool horizontal) {
  if (region == 0 || region > full) return false;
  if (!mirrored) return region == full;
  const int max_samp = horizontal ? src.max_h : src.max_v;
  JDIMENSION edge_unit = 0;
  for (int c = 0; c < components; ++c) {
    const int samp = horizontal ? src.comp[c].h_samp : src.comp[c].v_samp;
    if ((size_t(region) * samp) % (size_t(max_samp) * DCTSIZE) != 0) return false;
    const JDIMENSION unit = JDIMENSION(max_samp * DCTSIZE / samp);
    if (unit > edge_unit) edge_unit = unit;
  }
  return region == full || (trim && full - region < edge_unit);
}

JDIMENSION region_blocks(JDIMENSION region, JDIMENSION full, JDIMENSION full_blocks, int samp, int max_samp) {
  if (region == full) return full_blocks;
  return JDIMENSION(size_t(region) * samp / (size_t(max_samp) * DCTSIZE));
}

Verdict transcode_failure(const std::string& why) { return Verdict::fail("jpeg check: " + why); }

// What the result must be, worked out from the source and the transform: the components compared,
// how blocks and coefficients move, and each component's size in blocks.
struct Expectation {
  Mapping m;
  BlockMove move;
  int components = 0;
  ComponentRegion region[MAX_COMPONENTS];
  JDIMENSION wide[MAX_COMPONENTS] = {};
  JDIMENSION high[MAX_COMPONENTS] = {};
};

// Everything but the coefficients: colour components, precision, size, sampling, quantisation
// tables and blocks per component, from the result's header as the library reads it.
Verdict check_frame(const JpegCoefficientsView& s, const jpeg_decompress_struct& r, const TranscodeChange& change,
                    Expectation* e) {
  e->m = mapping_for(change.orientation);
  e->move = block_move(e->m);
  const Mapping& m = e->m;
  int components = s.components;
  if (change.grey) {
    const bool colour_source = s.colour_space == JCS_YCbCr && s.components == 3;
    if (!colour_source && s.colour_space != JCS_GRAYSCALE)
      return transcode_failure("a grey conversion of a source without luminance");
    if (r.num_components != 1 || r.jpeg_color_space != JCS_GRAYSCALE)
      return transcode_failure("the grey conversion did not leave one grey component");
    components = 1;
  } else if (r.num_components != s.components || r.jpeg_color_space != s.colour_space) {
    return transcode_failure("the result's colour components differ from the source's");
  }
  if (r.data_precision != s.precision) return transcode_failure("the sample precision changed");
  e->components = components;

  // The source region the result shows, from the result's own size.
  const JDIMENSION region_w = m.swap ? r.image_height : r.image_width;
  const JDIMENSION region_h = m.swap ? r.image_width : r.image_height;
  if (!axis_fits(region_w, s.width, m.mirror_x, change.trim, s, components, true) ||
      !axis_fits(region_h, s.height, m.mirror_y, change.trim, s, components, false))
    return transcode_failure("the result's size " + std::to_string(r.image_width) + "x" +
                             std::to_string(r.image_height) + " does not fit the transform of " +
                             std::to_string(s.width) + "x" + std::to_string(s.height));

  for (int c = 0; c < components; ++c) {
    const JpegComponentView& sc = s.comp[c];
    const jpeg_component_info& rc = r.comp_info[c];
    if (components > 1) {
      const int want_h = m.swap ? sc.v_samp : sc.h_samp;
      const int want_v = m.swap ? sc.h_samp : sc.v_samp;
      if (rc.h_samp_factor != want_h || rc.v_samp_factor != want_v)
        return transcode_failure("the sampling of component " + std::to_string(c) + " changed");
    }
    const JQUANT_TBL* rq = quant_table(r, c);
    if (!sc.has_quant || !rq) return transcode_failure("a quantisation table is missing");
    for (int k = 0; k < 64; ++k)
      if (rq->quantval[k] != sc.quant[e->move.from[k]])
        return transcode_failure("the quantisation table of component " + std::to_string(c) + " changed");

    ComponentRegion& region = e->region[c];
    region.blocks_wide = region_blocks(region_w, s.width, sc.width_in_blocks, sc.h_samp, s.max_h);
    region.blocks_high = region_blocks(region_h, s.height, sc.height_in_blocks, sc.v_samp, s.max_v);
    e->wide[c] = m.swap ? region.blocks_high : region.blocks_wide;
    e->high[c] = m.swap ? region.blocks_wide : region.blocks_high;
    if (rc.width_in_blocks != e->wide[c] || rc.height_in_blocks != e->high[c])
      return transcode_failure("component " + std::to_string(c) + " has " +
                               std::to_string(rc.width_in_blocks) + "x" + std::to_string(rc.height_in_blocks) +
                               " blocks instead of " + std::to_string(e->wide[c]) + "x" + std::to_string(e->high[c]));
  }
  return Verdict::pass();
}

// The result read back whole by the library and compared block by block with the source's
// coefficients: for the streams the scan reader leaves to the library.
Verdict compare_read_back(const JpegCoefficientsView& s, const uint8_t* result, size_t result_size,
                          const TranscodeChange& change) {
  QuietDecompressor res;
  jvirt_barray_ptr* res_arrays = nullptr;
  if (!read_coefficients(&res, result, result_size, &res_arrays))
    return transcode_failure("the result does not read back: " + last_message(res));
  if (res.info.err->num_warnings != 0)
    return transcode_failure(std::string("the result reads back with a warning: ") + res.first_warning);
  Expectation e;
  const Verdict frame = check_frame(s, res.info, change, &e);
  if (!frame.ok) return frame;
  for (int c = 0; c < e.components; ++c) {
    Difference difference;
    bool equal = false;
    if (!compare_component(&s.comp[c], &res, res_arrays[c], &e.region[c], &e.m, &e.move, e.wide[c], e.high[c],
                           &difference, &equal))
      return transcode_failure("the coefficients could not be read: " + last_message(res));
    if (!equal)
      return transcode_failure("the coefficients of component " + std::to_string(c) + " differ in block row " +
                               std::to_string(difference.row) + ", column " + std::to_string(difference.col));
  }
  return Verdict::pass();
}

bool read_header_only(QuietDecompressor* d, const uint8_t* data, size_t size) {
  if (setjmp(d->error.jump)) return false;
  d->create();
  jpeg_mem_src(&d->info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d->info, TRUE);
  return true;
}

// The source block each result block shows, its coefficients moved as the transform moves them.
struct StreamContext {
  const JpegCoefficientsView* source;
  const Expectation* e;
  const jpeg_decompress_struct* header;
  JCOEF moved[DCTSIZE2];
};

const int16_t* expected_block(void* context, int c, uint32_t row, uint32_t col) {
  auto* x = static_cast<StreamContext*>(context);
  const Expectation& e = *x->e;
  if (c < 0 || c >= e.components || row >= e.high[c] || col >= e.wide[c]) return nullptr;
  const Mapping& m = e.m;
  const ComponentRegion& region = e.region[c];
  JDIMENSION sx, sy;
  if (!m.swap) {
    sy = m.mirror_y ? region.blocks_high - 1 - row : row;
    sx = m.mirror_x ? region.blocks_wide - 1 - col : col;
  } else {
    sx = m.mirror_x ? region.blocks_wide - 1 - row : row;
    sy = m.mirror_y ? region.blocks_high - 1 - col : col;
  }
  const JCOEF* in = x->source->comp[c].rows[sy][sx];
  if (e.move.identity) return in;
  for (int k = 0; k < DCTSIZE2; ++k) x->moved[k] = JCOEF(e.move.sign[k] * in[e.move.from[k]]);
  return x->moved;
}

// The frame the scan reader found must be the one the library read.
bool frame_agrees(void* context, const ScanFrame& f) {
  const auto* x = static_cast<StreamContext*>(context);
  const jpeg_decompress_struct& r = *x->header;
  if (f.width != r.image_width || f.height != r.image_height || f.components != r.num_components) return false;
  for (int c = 0; c < f.components; ++c) {
    const jpeg_component_info& rc = r.comp_info[c];
    if (f.comp[c].h_samp != rc.h_samp_factor || f.comp[c].v_samp != rc.v_samp_factor ||
        f.comp[c].width_in_blocks != rc.width_in_blocks || f.comp[c].height_in_blocks != rc.height_in_blocks)
      return false;
  }
  return true;
}

// The library reads the result's header; the scan reader then compares every coefficient the
// scans code with the source's as it decodes them, so no coefficient buffer is made for the
// result. Streams the scan reader does not read go to the library whole.
Verdict compare_with_source(const JpegCoefficientsView& s, const uint8_t* result, size_t result_size,
                            const TranscodeChange& change) {
  QuietDecompressor res;
  if (!read_header_only(&res, result, result_size))
    return transcode_failure("the result does not read back: " + last_message(res));
  if (res.info.err->num_warnings != 0)
    return transcode_failure(std::string("the result reads back with a warning: ") + res.first_warning);
  Expectation e;
  const Verdict frame = check_frame(s, res.info, change, &e);
  if (!frame.ok) return frame;
  StreamContext context{&s, &e, &res.info, {}};
  ExpectedBlocks expected;
  expected.block = expected_block;
  expected.frame = frame_agrees;
  expected.context = &context;
  const ScanCompareResult scans = compare_scans(result, result_size, expected);
  switch (scans.outcome) {
    case ScanCompareOutcome::same: return Verdict::pass();
    case ScanCompareOutcome::unsupported: return compare_read_back(s, result, result_size, change);
    case ScanCompareOutcome::differs: return transcode_failure("the coefficients differ: " + scans.reason);
    case ScanCompareOutcome::malformed: break;
  }
  return transcode_failure("the result does not read back: " + scans.reason);
}

}  // namespace

Verdict verify_jpeg_transcode(const uint8_t* source, size_t source_size, const uint8_t* result,
                              size_t result_size, const TranscodeChange& change) {
  QuietDecompressor src;
  jvirt_barray_ptr* src_arrays = nullptr;
  if (!read_coefficients(&src, source, source_size, &src_arrays))
    return transcode_failure("the source does not read back: " + last_message(src));
  JpegCoefficientsView view;
  if (!view_coefficients(&src, src_arrays, &view))
    return transcode_failure("the source's coefficients cannot be read: " + last_message(src));
  return compare_with_source(view, result, result_size, change);
}

Verdict verify_jpeg_transcode(const JpegCoefficientsView& source, const uint8_t* result, size_t result_size,
                              const TranscodeChange& change) {
  if (coefficients_fingerprint(source) != source.fingerprint)
    return transcode_failure("the source's coefficients changed in memory after they were read");
  return compare_with_source(source, result, result_size, change);
}

namespace {

bool start_decode(QuietDecompressor* d, const uint8_t* data, size_t size) {
  if (setjmp(d->error.jump)) return false;
  d->create();
  jpeg_mem_src(&d->info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d->info, TRUE);
  // Only completeness is judged, so the quickest transform and upsampling do.
  d->info.dct_method = JDCT_IFAST;
  d->info.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&d->info);
  return true;
}

bool finish_decode(QuietDecompressor* d, JSAMPROW row) {
  if (setjmp(d->error.jump)) return false;
  while (d->info.output_scanline < d->info.output_height) jpeg_read_scanlines(&d->info, &row, 1);
  jpeg_finish_decompress(&d->info);
  return true;
}

}  // namespace

Verdict verify_jpeg_decodes(const uint8_t* jpeg, size_t size, uint32_t width, uint32_t height) {
  QuietDecompressor d;
  if (!start_decode(&d, jpeg, size))
    return transcode_failure("the result does not decode: " + last_message(d));
  if (d.info.output_width != width || d.info.output_height != height)
    return transcode_failure("the result decodes at " + std::to_string(d.info.output_width) + "x" +
                             std::to_string(d.info.output_height) + " instead of " + std::to_string(width) +
                             "x" + std::to_string(height));
  std::vector<JSAMPLE> row(size_t(d.info.output_width) * d.info.output_components);
  if (!finish_decode(&d, row.data())) return transcode_failure("the result does not decode: " + last_message(d));
  if (d.info.err->num_warnings != 0)
    return transcode_failure(std::string("the result decodes with a warning: ") + d.first_warning);
  return Verdict::pass();
}
