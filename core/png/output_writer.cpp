/*
 * Finishes a still PNG: the encoded stream is fitted to a kept colour profile, receives the chunks
 * kept from the input, and leaves by one of two exits, as preview files or as the replacement. The
 * order matters: fitting can change the stream, so it comes before the splice, and the size
 * comparison follows both. The early exits return Job.failed and add nothing to out.
 */
#include "core/png/output_writer.h"

#include "core/engine/engine_result.h"
#include "core/engine/result_check.h"
#include "core/engine/verify_png.h"
#include "core/png/chunk_scan.h"
#include "core/engine/png_coding/chunk_walk.h"
#include "core/engine/job.h"
#include "core/png/profile_colour_fit.h"
#include "core/engine/resize.h"
#include "core/png/srgb_profile.h"
#include "libs/png_encoder/encoder_entries.h"

namespace {

constexpr size_t kSmallestAcceptedFile = 38;

// An RGBA image with stored deflate blocks, so the front end can show it without effort.
unsigned encode_view(std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& out) {
  if (job.height > 1024 || job.width > 1536) resize_image(pixels, job);
  EncoderState state;
  state.encoder.zlibsettings.btype = 0;
  // Without this the encoder could reduce the view to a palette or grey type instead of the RGBA
  // set below.
  state.encoder.auto_convert = 0;
  state.info_png.color.colortype = LCT_RGBA;
  state.info_png.color.bitdepth = 8;
  out.clear();
  return encode_pixels(out, pixels, job.width, job.height, state, PaletteOrderParams{});
}

}  // namespace

bool splice_kept_chunks(std::vector<uint8_t>& png, const KeptChunks& kept) {
  // With nothing to insert, the stream is accepted without walking its chunks.
  if (kept.slot[0].empty() && kept.slot[1].empty() && kept.slot[2].empty()) return true;
  size_t p = 0, i = 0, e = 0;
  for (uint64_t pos = pngchunk::kFirstChunk; pngchunk::has_chunk_at(png, pos); pos = pngchunk::next_chunk(png, pos)) {
    if (!pngchunk::type_is_four_chars(png, pos)) return false;
    const bool idat = pngchunk::type_is(png, pos, "IDAT");
    // Zero means not found yet, as no chunk starts at offset 0. With PLTE at 33 and IDAT at 813, p
    // is 33 and i is 813; without a PLTE both are the IDAT offset, and slots 0 and 1 end up
    // adjacent.
    if (p == 0 && (idat || pngchunk::type_is(png, pos, "PLTE"))) p = size_t(pos);
    if (i == 0 && idat) i = size_t(pos);
    if (e == 0 && pngchunk::type_is(png, pos, "IEND")) e = size_t(pos);
  }
  // The splice needs the header, the image data and the end in this order.
  if (p == 0 || i == 0 || e == 0 || !(p <= i && i < e)) return false;
  std::vector<uint8_t> out;
  out.reserve(png.size() + kept.slot[0].size() + kept.slot[1].size() + kept.slot[2].size());
  out.insert(out.end(), png.begin(), png.begin() + p);
  out.insert(out.end(), kept.slot[0].begin(), kept.slot[0].end());
  out.insert(out.end(), png.begin() + p, png.begin() + i);
  out.insert(out.end(), kept.slot[1].begin(), kept.slot[1].end());
  out.insert(out.end(), png.begin() + i, png.begin() + e);
  out.insert(out.end(), kept.slot[2].begin(), kept.slot[2].end());
  out.insert(out.end(), png.begin() + e, png.end());
  // png changes only here, so each false return above leaves it as it was.
  png.swap(out);
  return true;
}

unsigned write_png_result(const std::vector<uint8_t>& input, std::vector<uint8_t>& result,
                          std::vector<uint8_t>& pixels, Job& job, EngineResult& out,
                          const std::vector<uint8_t>* lossless_pixels, int lossless_bit_depth) {
  // Measured before the splice, so kept chunks cannot lift a too short encode over the minimum.
  const bool strategy_produced = result.size() >= kSmallestAcceptedFile;
  const bool previewing = job.preview || job.preview_original;
  if (strategy_produced) {
    KeptChunks kept;
    if (keeps_input_chunks(job) && !collect_kept_chunks(input, job, kept)) return job.failed;
    replace_srgb_profile(kept);
    // A kept profile must describe the colour type the search chose; otherwise the pixels move
    // to a type it allows, and when none holds them nothing is written.
    unsigned fit_status = 0;
    if (fit_result_to_profile(result, kept_iccp_chunk(kept), job, &fit_status) == ProfileFit::unfit) {
      if (fit_status != 0) job.failed = status_byte(fit_status);
      return job.failed;
    }
    if (!splice_kept_chunks(result, kept)) return job.failed;
  }

  if (previewing) {
    // The input is never replaced under a preview switch; the caller writes the previews into
    // the application-data folder.
    if (job.preview) out.previews.push_back(PreviewFile{kResultPreviewName, result});
    std::vector<uint8_t> view;
    const unsigned status = encode_view(pixels, job, view);
    if (status != 0) {
      job.failed = status_byte(status);
      view.clear();
    }
    // Added even when the view failed to encode; its contents are then empty and Job.failed is
    // set.
    out.previews.push_back(PreviewFile{kViewPreviewName, view});
    result.swap(view);
    return job.failed;
  }

  // Kept chunks count towards the size: a 4950-byte encode with 60 bytes of chunks is 5010 bytes
  // and does not replace a 5000-byte input.
  if (strategy_produced && result.size() < input.size() && result.size() >= kSmallestAcceptedFile) {
    hand_over_checked(std::move(result), ImageKind::kPng, job, out, [&](const std::vector<uint8_t>& png) {
      if (!lossless_pixels) return verify_png_decodes(png, job.width, job.height);
      ExpectedPixels expected;
      expected.rgba = lossless_pixels->data();
      expected.size = lossless_pixels->size();
      expected.width = job.width;
      expected.height = job.height;
      expected.bit_depth = lossless_bit_depth;
      expected.opaque = job.drop_alpha != 0;
      return verify_png_lossless(png, expected);
    });
  }
  return job.failed;
}
