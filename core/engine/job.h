// The working record of one file: settings copied from Options, findings of the scan and the
// analyses, working values of the search, and the outcome. A plain record; parallel sections of
// the lossless search work on copies of it.
#pragma once
#include <cstdint>

#include "libs/png_encoder/backends/optimal_settings.h"

struct CarriedTrailer;
struct EngineHooks;
struct Options;

struct Job {
  uint8_t apng_enabled;
  uint8_t preview;
  uint8_t preview_original;
  uint8_t preview_check;
  uint8_t warning;  // the front end's attention: exit code 22
  uint8_t image_threads;
  uint32_t original_size;
  uint32_t best_size;
  uint8_t failed;  // a JobFailure value, or an encoder status (any non-zero value is a failure)
  uint32_t width;
  uint32_t height;
  uint32_t pixel_count;
  uint8_t channels;
  uint8_t color_type;
  uint8_t png_level;
  uint8_t jpg_level;
  uint8_t mode;  // a JobMode value
  uint8_t quality;
  uint8_t quality_unset;
  uint32_t search_size_a;
  uint32_t search_size_b;
  uint32_t search_size_best;
  uint16_t palette_target;
  uint8_t fingerprint_allowed;
  uint32_t source_palette_sum;
  uint16_t source_palette_size;
  uint8_t fingerprint_index;
  uint8_t source_palette_captured;
  float fingerprint_weights[4];
  uint8_t deflate_preset;
  uint8_t zopfli_settings[4];  // level, threads, iterations, flag
  OptimalSettings optimal_settings;  // of our own deflate encoder
  uint8_t variant_b_smaller;
  uint8_t search_hint;
  uint32_t pixel_threshold;
  // Largest image whose truecolour trial sections run side by side; above it they run one after
  // the other, so that a single image-sized encode is alive at a time.
  uint32_t fork_pixel_limit;
  uint8_t filter_strategy;
  uint8_t fingerprint_matched;
  uint8_t is_apng;
  uint8_t critical_chunk_count;
  uint16_t fctl_count;
  uint16_t plte_length;
  uint16_t trns_length;
  uint8_t decode_scale;
  uint8_t orientation;
  uint8_t has_iccp;
  uint8_t has_srgb_chunk;  // the input states sRGB with the short chunk
  uint8_t is_grey;
  uint8_t noalpha;
  uint8_t drop_alpha;  // "-noalpha": the decoded pixels are made opaque before anything looks at them
  uint8_t quiet_warnings;  // the JPEG library's warnings go nowhere (from Options)
  uint8_t may_have_alpha;
  uint8_t keep_alpha;
  uint8_t single_alpha;
  uint64_t translucent_count;
  uint64_t transparent_percent;
  uint8_t near_opaque;
  uint32_t color_count_limit;
  uint32_t color_count;
  uint64_t red_edge_count;
  uint64_t gradient_percent;
  uint64_t changed_percent;
  uint64_t repeat_percent;
  uint64_t near_first_percent;
  uint8_t translucent_percent;
  uint8_t few_colors;
  uint8_t photo_like;
  uint8_t grey_convert;
  uint8_t srgb;
  uint8_t first_visible_color[3];
  int16_t resize;
  uint8_t rotate;
  uint8_t strip;
  uint8_t keep_iccp;
  uint8_t keep_exif_orientation;
  uint8_t chroma_subsampled;
  uint8_t trim_edges;
  const EngineHooks* hooks;  // from Options: null except in tests and benches
  uint64_t deadline_ns;      // "-timeout=": no new trial after this steady-clock time; 0 none
  // A payload located from the end of the file, to follow the new image unchanged (null when
  // nothing is carried); its XMP description is kept at every strip level.
  const CarriedTrailer* carried_trailer;
  uint8_t keep_trailer_xmp;
  // What followed the image goes: an index of further pictures ("MPF") would point at nothing.
  uint8_t trailer_dropped;
};

// What Job.mode holds: the road a still image takes, or that the analyses still have to choose it.
enum JobMode : uint8_t {
  kModePerImage = 0,  // the analyses choose one of the three below
  kModeLossless = 1,
  kModePosterize = 2,
  kModeQuantize = 3,  // reduced to a palette
};

// What Job.failed holds besides an encoder's own status: 0 is success, anything else a failure.
enum JobFailure : uint8_t {
  kJobOk = 0,
  kJobFailed = 1,
  kJobRefused = 2,  // the file cannot be done as asked (a CMYK JPEG under "-strip")
};

// The default Job.fork_pixel_limit: two encodes of a 4-megapixel image side by side need about
// as much memory as one encode of an image four times that size.
constexpr uint32_t kForkPixelLimit = 4194304;

// Kinds for check_conflicts.
enum : unsigned { kJobKindPng = 1, kJobKindJpeg = 2 };

// A status as Job.failed holds it: one too large for the byte still reads as a failure.
inline uint8_t status_byte(unsigned status) { return static_cast<uint8_t>(status > 255 ? 255 : status); }

void init_job(Job& job, const Options& options, uint32_t file_size);
// Sets failed to kJobFailed when the switches cannot be honoured for this kind of file.
void check_conflicts(Job& job, unsigned kind);
void decide_keep_alpha(Job& job);
void settle_job_flags(Job& job);
