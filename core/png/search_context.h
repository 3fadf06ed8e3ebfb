// The working objects of one lossless search and the stages it moves through. Shared by the
// search driver and the palette and colour-type trials, which jump between each other's stages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/png/stage_times.h"
#include "libs/png_encoder/png_encoder.h"

struct Job;

// Every stage names its successor; the search is a loop over these until `done`.
enum class SearchStage {
  fingerprint,       // look the input palette up in the fingerprint tables
  transparent,       // prepare the colour of transparent pixels
  probe,             // palette probe and a second fingerprint lookup
  base_pair,         // plain and filtered trials
  comparison,        // which of the base pair wins
  filtered_won,      // strategy-11 retry, reuse of the winner's row filters
  few_colors,        // images of at most 16 colours
  photographic,      // photographic images
  final_stage,       // final encode with the strong back end
  colour_type_entry,     // the palette image after the comparison: truecolour or grey instead?
  small_truecolour,      // try RGBA / grey+alpha on small images
  forced_type,           // the encode of the type the colour-type entry forced
  automatic_colour,      // back to the encoder's own colour choice
  min_sum,               // min-sum filter retry
  min_sum_tail,          // where the colour-type trials go next
  after_colour_trials,   // the filtered winner's rows, or the final stage
  palette_entry,         // the three palette-order trials
  palette_modes,         // keep the decoded palette of a co-occurrence order
  done,
};

// The smallest stream accepted as a result: signature, IHDR, an IDAT of the shortest zlib stream
// and IEND take more, so anything shorter is a failed or cut-off encode.
constexpr size_t kSmallestCandidate = 38;

// Above this pixel count (more than 16 megapixels) photographs get no trials: a fixed filter and
// literals only, and the quick levels skip their final ranking; a square image still goes
// through the final encode.
constexpr uint32_t kHugeImage = 16777215;

// A size that no real candidate reaches: a trial that failed, did not run, or produced a stream
// of 37 bytes or less.
constexpr uint32_t kNoResult = std::numeric_limits<uint32_t>::max();

struct SearchContext {
  // The encoder state starts with the file's time limit, which its row filters keep.
  SearchContext(std::vector<uint8_t>& result_bytes, std::vector<uint8_t>& rgba, Job& job_record);
  SearchContext(const SearchContext&) = delete;
  SearchContext& operator=(const SearchContext&) = delete;

  Job& job;
  std::vector<uint8_t>& image;   // RGBA working image
  std::vector<uint8_t>& result;  // best stream so far; the output at the end
  std::vector<uint8_t> spare_a, spare_b, spare_c;
  EncoderState main_state;       // accumulates the winners' settings
  EncoderState section_states[3];
  // The state whose chosen_format holds the palette the encoder wrote last.
  const EncoderState* palette_source = &main_state;
  PaletteOrderParams tuning{}, tuning_55{}, tuning_57{}, tuning_58{};
  std::vector<uint8_t> row_filters;  // the winner's row filters, read by strategy 6
  bool probe_done = false;           // the palette probe reached the fingerprint lookup
  bool won = false;                  // the filtered base trial won the comparison
  bool photo_rows_measured = false;  // the photographic row-filter trial ran
  unsigned status = 0;               // status of the search's last encode that counts
  StageClock clock;                  // stage times in bench builds; empty otherwise
};

// Size of a candidate stream: kNoResult unless the encode succeeded with more than 37 bytes.
[[nodiscard]] uint32_t candidate_size(unsigned status, const std::vector<uint8_t>& png);
[[nodiscard]] uint32_t candidate_size(const std::vector<uint8_t>& png);

// Clears out and encodes the working image into it with the given state and palette-order record.
// Returns the candidate size; the encoder's status goes to *status when asked for.
uint32_t encode_candidate(std::vector<uint8_t>& out, const std::vector<uint8_t>& image, const Job& job,
                          EncoderState& state, const PaletteOrderParams& params, unsigned* status = nullptr);
uint32_t encode_main(std::vector<uint8_t>& out, SearchContext& c);

// Replaces the working image by the pixels of png, decoded with main_state (so main_state's
// PNG-side format becomes that of png). The image is kept when the stream cannot be decoded.
// Returns true on success.
bool decode_into_image(SearchContext& c, const std::vector<uint8_t>& png);

// Whether the parallel sections of a region are worth a fork: with several image threads and an
// image big enough that each section outweighs waking the runtime's threads. Below that the same
// sections run one after the other on the calling thread (same work, same results), and the
// runtime's idle threads are never started, so they never spin-wait.
bool fork_pays(const Job& job);
// fork_pays for sections that each hold truecolour copies of the whole image (converted pixels,
// filtered rows): only up to Job.fork_pixel_limit. Above it such sections side by side would
// multiply the peak memory, while the final encode, not these trials, holds most of the time.
bool fork_fits(const Job& job);

// Asks the encoder for a given PNG-side colour type at bit depth 8 without a colour key.
void force_png_color_type(EncoderState& state, unsigned color_type);
