#include "core/apng/apng_driver.h"

#include <lodepng.h>

#include <new>

#include "core/apng/apng_assemble.h"
#include "core/apng/apng_decode.h"
#include "core/apng/apng_verify.h"
#include "core/apng/default_image.h"
#include "core/apng/frame_palette.h"
#include "core/apng/frame_set.h"
#include "core/apng/frame_strip.h"
#include "core/apng/profile_fit.h"
#include "core/apng/sixteen_bit.h"
#include "core/engine/deadline.h"
#include "core/engine/icc_srgb.h"
#include "core/engine/png_coding/chunk_walk.h"
#include "core/engine/png_coding/deflate_selection.h"
#include "core/engine/png_coding/filter_choice.h"
#include "core/engine/job.h"
#include "core/engine/result_check.h"
#include "core/engine/png_coding/mode_decision.h"
#include "core/engine/png_coding/pixel_analyses.h"
#include "core/engine/png_coding/posteriser/posterize.h"
#include "core/engine/png_coding/quantiser/quantize.h"
#include "core/engine/resize.h"
#include "core/engine/png_coding/transparent_pixels.h"
#include "core/engine/png_coding/trial_settings.h"
#include "libs/png_encoder/encoder_entries.h"

namespace {

constexpr size_t kIhdrBitDepthOffset = 24;

// The input's first iCCP chunk before the image data, byte for byte; empty when there is none or
// the chunk layout is unusable.
std::vector<uint8_t> find_iccp_chunk(const std::vector<uint8_t>& input) {
  uint64_t pos = pngchunk::kFirstChunk;
  while (pngchunk::has_chunk_at(input, pos)) {
    const uint64_t next = pngchunk::next_chunk(input, pos);
    if (next > input.size() || pngchunk::type_is(input, pos, "IDAT")) break;
    if (pngchunk::type_is(input, pos, "iCCP"))
      return std::vector<uint8_t>(input.begin() + long(pos), input.begin() + long(next));
    pos = next;
  }
  return {};
}

void analyse_strip(std::vector<uint8_t>& pixels, const EncoderState& state, Job& job) {
  note_color_type(0, state, job);
  if (job.may_have_alpha) analyse_alpha(pixels, job);
  if (job.mode == kModePerImage && job.near_opaque) flatten_near_opaque(pixels, job);
  test_grey(pixels, job);
  choose_color_type(pixels, state, job);
  analyse_texture(pixels, job);
  decide_keep_alpha(job);
  settle_job_flags(job);
}

// The strip's encoded bytes are only read back for their colour format and compared in size to
// decide on row filters; the frames are compressed again later. A fast back end decides the same
// at a fraction of the time (basic_f20: 0.8 s instead of 2.7 s, same result).
constexpr unsigned kStripDeflatePreset = 4;

void select_strip_deflate(EncoderState& state, Job& job) {
  select_idat_deflate(0, state, job);  // settles Job.image_threads for the frame compression too
  use_deflate_preset(kStripDeflatePreset, state, job);
}

unsigned encode_strip(std::vector<uint8_t>& out, const std::vector<uint8_t>& pixels,
                      EncoderState& state, const PaletteOrderParams& params, const Job& job) {
  out.clear();
  return encode_pixels(out, pixels, job.width, job.height, state, params);
}

// The lossless re-encode of the strip; it settles whether frame rows are worth filtering.
unsigned reencode_lossless(std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& result,
                           RowFilterFlags& flags) {
  if (job.keep_alpha) fill_transparent_rgb(pixels, 0, 0, 0, job);
  PaletteOrderParams params{};
  EncoderState state;
  if (job.color_count > 1024 || job.is_grey || job.resize != 0) {
    select_strip_deflate(state, job);
    apply_filter_code(0, state, job);
    std::vector<uint8_t> unfiltered;
    if (unsigned status = encode_strip(unfiltered, pixels, state, params, job)) return status;
    apply_filter_code(7, state, job);
    if (job.keep_alpha && !job.single_alpha) spread_visible_rgb(pixels, job);
    if (unsigned status = encode_strip(result, pixels, state, params, job)) return status;
    flags.use_row_filters = result.size() <= unfiltered.size();
    if (!flags.use_row_filters) result.swap(unfiltered);
    return 0;
  }
  set_trial_tuning(1, params, job);
  choose_filter_strategy(state, job);
  select_strip_deflate(state, job);
  return encode_strip(result, pixels, state, params, job);
}

// Runs the mode's re-encode; result stays empty when the strip is to be used as it is.
unsigned reencode_strip(std::vector<uint8_t>& pixels, Job& job, std::vector<uint8_t>& result,
                        RowFilterFlags& flags) {
  result.clear();
  if (job.mode == kModeLossless) return reencode_lossless(pixels, job, result, flags);
  if (job.quality_unset && !job.is_grey) {
    job.quality = job.mode == kModeQuantize ? 81 : 84;
    job.quality_unset = 0;
  }
  set_palette_target(job);
  if (job.mode == kModePosterize) {
    const unsigned status = posterize_mode(result, pixels, job);
    flags.use_row_filters = true;
    flags.avg_only_filters = true;
    return status;
  }
  // The strip stacks the frames at equal heights; the quantiser keeps still parts still across them.
  const uint32_t frame_height = job.fctl_count != 0 && job.height % job.fctl_count == 0 ? job.height / job.fctl_count : 0;
  quantize_mode(result, pixels, true, job, frame_height);
  return job.failed;
}

void optimise_frame_set(std::vector<FrameImage>& frames, bool reencoded, const RowFilterFlags& flags,
                        const Job& job, size_t first_animated) {
  const uint8_t color_type = frames.front().color_type;
  if (reencoded || (color_type != LCT_GREY_ALPHA && color_type != LCT_RGBA)) {
    merge_duplicate_frames(frames, first_animated);
    const bool small_palette = color_type == LCT_PALETTE && job.color_count <= 127 && !flags.use_row_filters &&
                               job.png_level > 2;
    if (!small_palette) reduce_frame_colours(frames);
  } else {
    for (FrameImage& f : frames) clear_transparent_colour(f);
    merge_duplicate_frames(frames, first_animated);
    reduce_frame_colours(frames);
  }
  move_transparent_entry_first(frames);
  const uint8_t reduced_type = frames.front().color_type;
  if ((reduced_type == 0 || reduced_type == 2) && frames.front().trns.empty())
    add_transparent_key(frames);
}

void run(const std::vector<uint8_t>& input, std::vector<uint8_t>& output, Job& job, std::string* check_failure) {
  RowFilterFlags flags;
  // 16-bit samples are reduced to 8 bits by the decoder, which a lossless run may do only when
  // no sample loses anything.
  if (input.size() > kIhdrBitDepthOffset && input[kIhdrBitDepthOffset] == 16 && job.mode == kModeLossless &&
      !sixteen_bit_samples_exact(input))
    return;

  std::vector<ApngFrame> decoded;
  uint32_t loop_count = 0;
  // A frame the decoder could not finish means the animation cannot be rebuilt faithfully.
  const int decoded_kind = decode_apng(input, decoded, loop_count);
  bool hidden_first = decoded_kind == 0;
  if (decoded_kind < 0 || decoded.size() != size_t(job.fctl_count) + (hidden_first ? 1 : 0) ||
      decoded.size() > 0xFFFF)
    return;
  // The stacked strip holds the hidden default image too.
  job.fctl_count = uint16_t(decoded.size());
  if (hidden_first) settle_hidden_default_mode(job);
  // Dropping the profile would change the colours a colour-managed viewer shows.
  std::vector<uint8_t> kept_chunks;
  if (job.keep_iccp) kept_chunks = find_iccp_chunk(input);
  const uint32_t canvas_height = decoded.front().height;

  // The stacked strip stays in memory: it goes through the still-image decoder like a file would.
  std::vector<uint8_t> strip_png;
  if (!stack_frame_strip(decoded, job, strip_png)) {
    job.failed = kJobFailed;
    return;
  }
  EncoderState state;
  std::vector<uint8_t> pixels;
  unsigned width = 0;
  unsigned height = 0;
  if (unsigned status = decode_png(pixels, strip_png, state, width, height)) {
    job.failed = status_byte(status);
    return;
  }
  std::vector<uint8_t>().swap(strip_png);
  job.width = width;
  job.height = height;
  job.pixel_count = width * height;
  job.channels = 4;
  // Composed frames can show transparent canvas even when the file's colour type has no alpha.
  job.may_have_alpha = 1;

  analyse_strip(pixels, state, job);
  if (job.resize != 0) resize_image(pixels, job);
  if (job.srgb && !convert_png_to_srgb(input, pixels, job)) return;
  if (job.mode == kModePerImage) choose_mode(job);

  std::vector<uint8_t> result;
  bool reencoded = false;
  if (!(job.color_type == LCT_PALETTE && job.translucent_percent == 0)) {
    const unsigned status = reencode_strip(pixels, job, result, flags);
    if (status != 0) {
      job.failed = status_byte(status);
      return;
    }
    reencoded = !result.empty();
  }
  if (!reencoded) {
    // The pixels may have been flattened, resized or converted since the strip was written.
    if (!encode_strip_png(pixels.data(), job.width, job.height, result)) {
      job.failed = kJobFailed;
      return;
    }
  }
  std::vector<uint8_t>().swap(pixels);

  std::vector<FrameImage> frames;
  if (!cut_frame_strip(result, job.fctl_count, canvas_height, decoded, frames)) return;
  std::vector<uint8_t>().swap(result);
  // A lossless run at the original size is checked against the decoded input before writing.
  const bool exact_run = job.mode == kModeLossless && job.resize == 0 && job.srgb == 0;
  const bool input_hidden = hidden_first;
  if (!exact_run) std::vector<ApngFrame>().swap(decoded);
  optimise_frame_set(frames, reencoded, flags, job, hidden_first ? 1 : 0);
  if (hidden_first) hidden_first = fold_default_image(frames);

  // The strip analyses settle keep_iccp ("-srgb" consumes the profile, "-strip" drops it).
  if (!job.keep_iccp) kept_chunks.clear();
  fit_frames_to_profile(frames, kept_chunks);
  const unsigned packable_depth = packable_bit_depth(frames);
  std::vector<uint8_t> assembled;
  if (unsigned status = assemble_apng(assembled, frames, loop_count, hidden_first, flags, job, kept_chunks)) {
    job.failed = status_byte(status);
    return;
  }
  if (packable_depth < 8 && !deadline_passed(job.deadline_ns)) {
    // Fewer bits a pixel usually deflate smaller, but not always: keep the smaller file.
    for (FrameImage& f : frames) f.bit_depth = uint8_t(packable_depth);
    std::vector<uint8_t> packed;
    if (assemble_apng(packed, frames, loop_count, hidden_first, flags, job, kept_chunks) == 0 &&
        packed.size() < assembled.size())
      assembled.swap(packed);
  }
  job.best_size = uint32_t(assembled.size());
  if (assembled.size() >= job.original_size) return;
  // The file is only replaced by bytes that decode back to the frames that were assembled.
  const Verdict verdict = check_result(assembled, ImageKind::kApng, job, [&](const std::vector<uint8_t>& file) {
    if (!plays_as_frames(file, frames, hidden_first))
      return Verdict::fail("animation check: the result does not play back as the assembled frames");
    if (exact_run && !plays_like_original(file, decoded, input_hidden, loop_count))
      return Verdict::fail("animation check: the result does not play like the original");
    return Verdict::pass();
  });
  if (!verdict.ok) {
    if (check_failure) *check_failure = verdict.reason;
    return;
  }
  output.swap(assembled);
}

}  // namespace

std::mutex& animated_file_lock() {
  static std::mutex lock;
  return lock;
}

void process_apng(const std::vector<uint8_t>& input, std::vector<uint8_t>& output, Job& job,
                  std::string* check_failure) {
  output.clear();
  try {
    run(input, output, job, check_failure);
  } catch (const std::bad_alloc&) {
    // An animation too large for memory is left as it is.
    job.failed = kJobFailed;
  }
}
