/*
 * Turns RGB pixels into a JPEG stream by quantising outside libjpeg and handing it finished
 * coefficients. encode_jpeg checks the input, gathers the metadata segments, shapes two
 * quantisation tables and takes the pixels through sample planes to coefficients, which
 * write_stream then wraps in a frame. The tables that quantise the blocks are also the ones
 * written to the stream, so they must not change in between. Code lengths of the standard Huffman
 * tables are read from libjpeg once and shared by later calls. A libjpeg error comes back as a
 * false return with out left empty.
 */
#include "core/jpg/jpeg_encoder.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <memory>

#include "core/engine/jpeg_objects.h"

#include "core/jpg/jpeg_coefficients.h"
#include "core/jpg/jpeg_color_planes.h"
#include "core/jpg/jpeg_quantize.h"
#include "core/jpg/jpeg_segments.h"
#include "core/jpg/jpeg_standard_tables.h"
#include "core/jpg/jpeg_tables.h"

namespace {

// Holds borrowed pointers only, so tables, coefficients and segments must stay alive until
// write_stream returns. Grey uses just the first table.
struct StreamInput {
  uint32_t width;
  uint32_t height;
  ChromaMode mode;
  bool optimize_huffman;
  const uint16_t* tables[2];
  const std::vector<jpegenc::ComponentCoefficients>* components;
  const std::vector<JpegSegment>* segments;
};

// Writes the frame around precomputed coefficients. Locals are plain values only: an error exit
// long-jumps back here and the record releases the compressor and its buffer.
bool write_stream(const StreamInput& in, CompressorRecord* record) {
  // The jump target must be in place before the first libjpeg call that can fail, and creating the
  // compressor is one.
  if (setjmp(record->error.jump)) return false;
  record->create();
  jpeg_compress_struct* cinfo = &record->info;
  const bool grey = in.mode == ChromaMode::kGrey;
  cinfo->image_width = in.width;
  cinfo->image_height = in.height;
  cinfo->input_components = grey ? 1 : 3;
  cinfo->in_color_space = grey ? JCS_GRAYSCALE : JCS_YCbCr;
  jpeg_set_defaults(cinfo);
  jpeg_set_colorspace(cinfo, grey ? JCS_GRAYSCALE : JCS_YCbCr);
  // jpeg_set_colorspace switches the JFIF header on for both colour spaces used here, so the flags
  // are cleared after it.
  cinfo->write_JFIF_header = FALSE;
  cinfo->write_Adobe_marker = FALSE;
  cinfo->optimize_coding = in.optimize_huffman ? TRUE : FALSE;
  // Factors are relative: luma 2x2 against chroma 1x1 means halved chroma. Grey and 4:4:4 keep 1x1
  // throughout.
  const int luma_factor = in.mode == ChromaMode::k420 ? 2 : 1;
  cinfo->comp_info[0].h_samp_factor = luma_factor;
  cinfo->comp_info[0].v_samp_factor = luma_factor;
  for (int c = 1; c < cinfo->num_components; ++c) {
    cinfo->comp_info[c].h_samp_factor = 1;
    cinfo->comp_info[c].v_samp_factor = 1;
  }
  for (int t = 0; t < (grey ? 1 : 2); ++t) {
    unsigned int basic[64];
    for (int i = 0; i < 64; ++i) basic[i] = in.tables[t][i];
    jpeg_add_quant_table(cinfo, t, basic, 100, TRUE);  // scale 100 keeps the values as given
  }

  jvirt_barray_ptr arrays[3] = {nullptr, nullptr, nullptr};
  const auto& comps = *in.components;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info& info = cinfo->comp_info[c];
    // Rounds up to whole sampling units, because libjpeg fetches v_samp_factor block rows at a
    // time and rejects a request past the array's end. Under 4:2:0, 3 luma blocks reserve (3 + 1)
    // / 2 * 2 = 4. The arrays are requested pre-zeroed, so padding blocks that are not filled
    // below hold zeros.
    const JDIMENSION wide = (comps[c].blocks_wide + info.h_samp_factor - 1) / info.h_samp_factor * info.h_samp_factor;
    const JDIMENSION high = (comps[c].blocks_high + info.v_samp_factor - 1) / info.v_samp_factor * info.v_samp_factor;
    arrays[c] = cinfo->mem->request_virt_barray(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, TRUE, wide, high,
                                                info.v_samp_factor);
  }
  attach_memory_destination(cinfo, &record->destination);
  // Allocates the arrays requested above and starts the stream without reading any coefficients.
  // Requests must therefore come before this call, while markers and the filling of the arrays
  // come after it.
  jpeg_write_coefficients(cinfo, arrays);
  for (const JpegSegment& s : *in.segments)
    jpeg_write_marker(cinfo, s.marker, s.data.data(), static_cast<unsigned int>(s.data.size()));
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpegenc::ComponentCoefficients& comp = comps[c];
    for (uint32_t by = 0; by < comp.blocks_high; ++by) {
      JBLOCKARRAY row = cinfo->mem->access_virt_barray(reinterpret_cast<j_common_ptr>(cinfo), arrays[c], by, 1, TRUE);
      // The source rows have no padding, so they are stepped by blocks_wide and not by the array's
      // rounded width: row 2 of a component 3 blocks wide starts at 2 * 3 * 64 = 384.
      const int16_t* src = &comp.blocks[static_cast<size_t>(by) * comp.blocks_wide * 64];
      for (uint32_t bx = 0; bx < comp.blocks_wide; ++bx)
        for (int k = 0; k < 64; ++k) row[0][bx][k] = src[bx * 64 + k];
    }
  }
  // The coefficients are read and entropy-coded here, so every array must be full by now.
  jpeg_finish_compress(cinfo);
  return true;
}

// Code lengths of libjpeg's standard Huffman tables, read from a compressor's defaults.
struct StandardCosts {
  jpegenc::HuffmanCost cost[2];
  bool ok = false;
  StandardCosts() {
    auto record = std::make_unique<CompressorRecord>(true);  // reads tables only: nothing to warn about
    ok = read_defaults(record.get(), cost);
  }
  // Works through plain pointers, so no local with a destructor is skipped when an error jumps
  // back.
  static bool read_defaults(CompressorRecord* record, jpegenc::HuffmanCost* cost) {
    if (setjmp(record->error.jump)) return false;
    record->create();
    jpeg_compress_struct* cinfo = &record->info;
    cinfo->in_color_space = JCS_RGB;
    cinfo->input_components = 3;
    jpeg_set_defaults(cinfo);
    for (int t = 0; t < 2; ++t) {
      jpegenc::cost_from_table(cinfo->dc_huff_tbl_ptrs[t]->bits, cinfo->dc_huff_tbl_ptrs[t]->huffval, cost[t].dc, 16);
      jpegenc::cost_from_table(cinfo->ac_huff_tbl_ptrs[t]->bits, cinfo->ac_huff_tbl_ptrs[t]->huffval, cost[t].ac, 256);
    }
    return true;
  }
};

const StandardCosts& standard_costs() {
  static const StandardCosts costs;  // read once, never changed
  return costs;
}

}  // namespace

bool encode_jpeg(const uint8_t* rgb, uint32_t width, uint32_t height, size_t stride,
                 const JpegEncoderParams& params, std::vector<uint8_t>& out) {
  return encode_jpeg(rgb, width, height, stride, params, JpegEncoderTuning{}, out);
}

bool encode_jpeg(const uint8_t* rgb, uint32_t width, uint32_t height, size_t stride,
                 const JpegEncoderParams& params, const JpegEncoderTuning& tuning, std::vector<uint8_t>& out) {
  // Cleared before any check, so each early false return leaves out empty.
  out.clear();
  if (!rgb || width == 0 || height == 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION ||
      stride < static_cast<size_t>(width) * 3)
    return false;
  std::vector<JpegSegment> segments;
  if (!metadata_segments(params.metadata, segments)) return false;
  const StandardCosts& standard = standard_costs();
  if (!standard.ok) return false;

  uint16_t luma[64], chroma[64];
  jpegenc::scale_quant_table(kStandardLuminanceQuant, params.quality, luma);
  jpegenc::scale_quant_table(kStandardChrominanceQuant, params.quality, chroma);
  if (tuning.chroma_table_scale != 1.0f || tuning.luma_table_flatten != 0.0f) {
    // The mean is taken before the loop below overwrites luma in place. With flatten 0.5 and a
    // mean of 58, a step of 16 becomes 16 + 0.5 * 42 = 37. Clamping to 1..255 rules out a zero
    // divisor and keeps each step within the 8 bits of a baseline table.
    float mean = 0;
    for (int i = 0; i < 64; ++i) mean += luma[i] / 64.0f;
    for (int i = 0; i < 64; ++i) {
      const float l = luma[i] + tuning.luma_table_flatten * (mean - luma[i]);
      luma[i] = static_cast<uint16_t>(std::clamp(std::lround(l), 1L, 255L));
      chroma[i] = static_cast<uint16_t>(std::clamp(std::lround(chroma[i] * tuning.chroma_table_scale), 1L, 255L));
    }
  }

  std::vector<jpegenc::SamplePlane> planes;
  jpegenc::make_color_planes(rgb, width, height, stride, params.chroma_mode, tuning.chroma_refine_steps, planes);
  jpegenc::QuantizerSettings settings{};
  // These point at the local arrays, which are final from here on.
  settings.tables[0] = luma;
  settings.tables[1] = chroma;
  settings.standard_cost[0] = standard.cost[0];
  settings.standard_cost[1] = standard.cost[1];
  settings.optimize_huffman = params.optimize_huffman;
  settings.adaptive_quantization = params.adaptive_quantization;
  settings.adaptive_bias = params.adaptive_bias;
  settings.trellis = params.trellis;
  settings.lambda = tuning.lambda;
  settings.aq_strength = tuning.aq_strength;
  settings.aq_min = tuning.aq_min;
  settings.aq_max = tuning.aq_max;
  settings.distortion_gamma = tuning.distortion_gamma;
  std::vector<jpegenc::ComponentCoefficients> comps;
  jpegenc::compute_coefficients(planes, settings, comps);
  // Frees the float samples, no longer needed, before libjpeg allocates its own coefficient
  // arrays.
  planes.clear();

  StreamInput in{width, height, params.chroma_mode, params.optimize_huffman, {luma, chroma}, &comps, &segments};
  auto record = std::make_unique<CompressorRecord>(params.quiet_warnings);
  if (!write_stream(in, record.get())) return false;
  // Swapping hands the finished stream over without copying it; the record is left with the empty
  // buffer.
  out.swap(record->destination.bytes);
  return true;
}
