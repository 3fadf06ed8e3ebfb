#include "core/apng/default_image.h"

#include "core/engine/job.h"

void settle_hidden_default_mode(Job& job) { job.mode = kModeLossless; }

bool fold_default_image(std::vector<FrameImage>& frames) {
  if (frames.size() < 2) return false;
  // Equal bytes in one colour format are equal pictures; the frame keeps its own delay.
  if (frames[0].pixels != frames[1].pixels) return true;
  frames.erase(frames.begin());
  return false;
}
