// The shared palette of a frame set, arranged for the players: a fully transparent entry at index
// 0, because some players (Pillow 9.4) clear a disposed frame to index 0 whatever its alpha.
#pragma once
#include <vector>

#include "core/apng/apng_frames.h"

// For a palette set with a fully transparent entry that is not at index 0: swaps that entry with
// entry 0 in the palette, the transparency and every frame's pixels. Returns whether it did.
bool move_transparent_entry_first(std::vector<FrameImage>& frames);
