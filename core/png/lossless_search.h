// The lossless search: a sequence of trial encodes over row filters, palette orders, deflate back
// ends and a few forced colour types, keeping the smallest PNG stream of the working image.
#pragma once
#include <cstdint>
#include <vector>

#include "core/png/search_context.h"

struct Job;

// Fills result with the smallest stream found for the RGBA working image. Returns 0 on success;
// any other value is a failure (the caller stores it in Job.failed and writes nothing). The
// working image may be replaced by a decoded trial, with the same visible pixels.
[[nodiscard]] unsigned lossless_search(std::vector<uint8_t>& result, std::vector<uint8_t>& image, Job& job);

// One stage of the search; returns the next one. Stages of the palette and colour-type trials are
// served by run_palette_stage.
SearchStage run_search_stage(SearchStage stage, SearchContext& c);

// Step pieces, exposed for the parallel sections and for direct tests.

// One base trial on its own state, image and Job copy: plain (trial 0, no filtering) or filtered
// (adaptive filtering, or strategy 11). Returns the candidate size of out.
uint32_t base_trial(EncoderState& state, std::vector<uint8_t>& image, std::vector<uint8_t>& out,
                    bool filtered, bool strategy_11, Job job, PaletteOrderParams tuning);
// The photographic branch: returns true when the caller must keep the back end installed here,
// false when the final encode chooses it with pass 0.
bool photo_trials(std::vector<uint8_t>& image, std::vector<uint8_t>& out, EncoderState& main_state,
                  PaletteOrderParams& tuning, Job& job);
// Stored-block encode that lets the encoder report the palette it would write (only images with
// translucent pixels are encoded).
void palette_probe(std::vector<uint8_t>& image, std::vector<uint8_t>& out, EncoderState& main_state,
                   PaletteOrderParams& tuning, Job& job);
// Bakes the encoder's alpha cleaning of grey+alpha images into the working image. Returns false
// when the image could not be baked (it is then left as it was).
bool bake_grey_alpha(std::vector<uint8_t>& image, std::vector<uint8_t>& result, EncoderState& main_state,
                     PaletteOrderParams& tuning, Job& job);
// Does the filtered trial (size b) win over the plain one (size a)? Sets
// Job.variant_b_smaller.
bool filtered_trial_wins(uint32_t a, uint32_t b, Job& job);
