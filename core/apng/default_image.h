// The default image of an animation whose IDAT lies outside the animation: what viewers without
// animation support show. It travels through the frame-set steps as a first frame that is never
// merged with the animation and is written back as the image data before the first fcTL.
#pragma once
#include <vector>

#include "core/apng/apng_frames.h"

struct Job;

// A hidden default image must come out pixel for pixel: whatever mode the run chose, the
// animation it belongs to is handled by the lossless rules.
void settle_hidden_default_mode(Job& job);

// When the hidden default image shows exactly the animation's first frame, one copy of the data
// serves both: the default image becomes the first frame. Returns whether the first frame is
// still hidden.
bool fold_default_image(std::vector<FrameImage>& frames);
