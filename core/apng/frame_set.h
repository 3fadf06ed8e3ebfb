// Frame-set steps between cutting the reduced strip into frames and assembling the new file:
// merging identical neighbours, lowering the colour type of the whole set, and providing a
// transparent colour so the assembler can use blend-over and dispose-to-background.
#pragma once
#include <cstdint>
#include <vector>

#include "core/apng/apng_frames.h"

// Fully transparent pixels of colour type 6 or 4 get colour 0.
void clear_transparent_colour(FrameImage& frame);

// The delay of two frames shown as one; a denominator of 0 counts as 100. False when the sum does
// not fit 16-bit numerator and denominator.
bool combine_delays(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t& num, uint16_t& den);

// Removes every frame equal to the one after it, which takes over its delay.
void merge_duplicate_frames(std::vector<FrameImage>& frames, size_t start = 0);

// Lowers the colour type of the whole set where all frames allow it (by the set's colour type).
void reduce_frame_colours(std::vector<FrameImage>& frames);

// For colour type 2 or 0 without transparency: an unused colour becomes the transparent key.
void add_transparent_key(std::vector<FrameImage>& frames);

// The smallest bit depth (1, 2, 4 or 8) at which the whole set can be written: palette sets by
// their palette size, grey sets when every level is a multiple of 255 / (2^depth - 1). A grey key
// that is the only obstacle is moved to a free level the lower depth can hold. Does not set
// bit_depth.
unsigned packable_bit_depth(std::vector<FrameImage>& frames);
