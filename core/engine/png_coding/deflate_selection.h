// Which deflate back end an encode uses: installs it into the encoder state and records the choice
// in the Job.
#pragma once
#include "libs/png_encoder/png_encoder.h"

struct Job;

// Installs the back end of a preset number; numbers without one of their own run the literal-only
// back end. Job.deflate_preset records the number passed in.
void use_deflate_preset(unsigned number, EncoderState& state, Job& job);
// The lossless search's choice for the image data, in two variants (pass 0 and 1), by effort
// level, colour type, size, threads and the analyses. May change Job.image_threads.
void select_idat_deflate(unsigned pass, EncoderState& state, Job& job);
// The fast back end that ranks the quick levels' row-filter candidates before the final encode.
void select_quick_rank_deflate(EncoderState& state, Job& job);
// Photographs of up to a megapixel at level 4 or without a level get a deeper final encode (our
// own encoder one strength up): on photographic data the extra passes are cheap and still shave a
// few tenths of a per cent. Other back ends, level 3 and larger images are left as chosen.
void deepen_photo_encode(EncoderState& state, Job& job);
// The choice of the two lossy modes, by effort level and the photographic flag.
void select_quantized_deflate(EncoderState& state, Job& job);
// The final back end of a quantised palette image: the lossy modes' choice at the quick levels,
// our own encoder at level 3, 4 and the default (dithered indices reward its optimal parse).
void select_palette_image_deflate(EncoderState& state, Job& job);
