/*
 * Works out a smaller size from the job's limit, resamples the image to it and updates the job's
 * dimensions to match. If the request is out of range or would not shrink both sides, image and
 * dimensions stay as they are and the limit is cleared. Images that keep their alpha get colour
 * spread under transparent pixels first and near-zero alpha cleaned up afterwards.
 */
#include "core/engine/resize.h"

#include <algorithm>

#include "core/engine/job.h"
#include "core/engine/resample.h"

namespace {

uint32_t round_size(float value) { return uint32_t(value + 0.5f); }

// Fully transparent pixels take the colour of visible neighbours, so the filter does not pull
// dark fringes from invisible pixels into visible edges.
void spread_into_transparent(std::vector<uint8_t>& image, uint32_t width, uint32_t height) {
  const size_t pixels = size_t(width) * height;
  for (size_t i = 0; i < pixels; ++i) {
    // Clears hidden colours so that the all-zero test below recognises every transparent pixel.
    if (image[4 * i + 3] == 0) std::fill(&image[4 * i], &image[4 * i + 3], 0);
  }
  auto empty = [](const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0; };
  uint8_t carry[3] = {0, 0, 0};
  auto visit = [&](uint8_t* p) {
    // A transparent pixel that received a colour on the way out no longer counts as empty, so on
    // the way back it passes that colour on. Between two visible pixels the left one therefore
    // wins, unless it is black.
    if (empty(p)) {
      std::copy(carry, carry + 3, p);
    } else {
      std::copy(p, p + 3, carry);
    }
  };
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = &image[size_t(y) * width * 4];
    for (uint32_t x = 0; x < width; ++x) visit(row + 4 * x);
    if (width > 1) {
      for (uint32_t x = width - 1; x-- > 0;) visit(row + 4 * x);
    }
  }
  if (height < 2) return;
  const size_t stride = size_t(width) * 4;
  auto sum = [](const uint8_t* p) { return int(p[0]) + p[1] + p[2]; };
  auto take_from = [&](uint8_t* p, const uint8_t* q) {
    // Only transparent pixels change, and only towards an equal or brighter sum: (10, 10, 10) next
    // to (200, 0, 0) takes the latter.
    if (p[3] == 0 && sum(p) <= sum(q)) std::copy(q, q + 3, p);
  };
  for (uint32_t x = 0; x < width; ++x) {
    uint8_t* column = &image[size_t(x) * 4];
    for (uint32_t y = 1; y < height; ++y) take_from(column + y * stride, column + (y - 1) * stride);
    for (uint32_t y = height - 1; y-- > 0;) take_from(column + y * stride, column + (y + 1) * stride);
  }
}

}  // namespace

void resize_image(std::vector<uint8_t>& image, Job& job) {
  const uint32_t width = job.width;
  const uint32_t height = job.height;
  const int r = job.resize;
  // The limit applies per frame, and the height counts all frames: 500 x 5000 with 10 frames and
  // limit 100 becomes 100 x 1000.
  const float frames = float(job.fctl_count == 0 ? 1 : job.fctl_count);
  uint32_t new_width = width;
  uint32_t new_height = height;
  bool wanted = false;
  if (width > height) {
    if (width > uint32_t(std::max(r, 0))) {
      wanted = true;
      if (frames <= 1.0f) {
        new_width = uint32_t(r);
        new_height = round_size(float(height) / float(width) * float(r));
      } else {
        new_height = uint32_t(frames * float(r));
        new_width = round_size(float(width) / float(height) * (frames * float(r)));
      }
    }
  } else if (height > uint32_t(std::max(r, 0))) {
    wanted = true;
    new_height = uint32_t(frames * float(r));
    new_width = round_size(float(width) / float(height) * (frames * float(r)));
  }
  // A very thin image would round its short side to nothing: keep at least one pixel.
  new_width = std::max<uint32_t>(new_width, 1);
  new_height = std::max<uint32_t>(new_height, 1);
  const unsigned channels = job.channels;
  // Both sides must really shrink, so an image one pixel high is never resized, however wide it
  // is.
  const bool resizable = wanted && r >= 24 && r <= 4096 && new_width < width && new_height < height &&
                         (channels == 3 || channels == 4) &&
                         image.size() >= size_t(width) * height * channels;
  if (!resizable) {
    job.resize = 0;
    return;
  }
  const bool alpha = job.keep_alpha && channels == 4;
  // Must come before resampling, which filters the colour channels without regard to alpha.
  if (alpha) spread_into_transparent(image, width, height);

  std::vector<uint8_t> resized;
  resample(image, width, height, resized, new_width, new_height, channels);
  image.swap(resized);
  job.width = new_width;
  job.height = new_height;
  job.pixel_count = new_width * new_height;
  if (alpha) {
    for (size_t i = 3; i < image.size(); i += 4) {
      // Filtering can leave a trace of alpha where nothing is visible; 1 is snapped to 0 so those
      // pixels count as fully transparent again.
      if (image[i] <= 1) image[i] = 0;
    }
  }
}
