/*
 * Turns the fields of a Job and its decoded pixels into encoder settings. The pixel analysis
 * leaves its counts and verdicts in the Job, where the chroma choice and the quality clamp read
 * them, so it has to run before both.
 */
#include "core/jpg/jpeg_reencode_rules.h"

#include <algorithm>
#include <cmath>

#include "core/engine/job.h"

void choose_decode_scale(Job& job) {
  const double w = job.width, h = job.height, t = job.resize;
  // For 4000x3000 and resize 900, halves (2000) and quarters (1000) exceed the target but eighths
  // (500) do not, so the scale becomes 4 and the decoded image is still larger than the target.
  auto exceeds = [&](double d) { return std::round(h / d) > t || std::round(w / d) > t; };
  if (exceeds(2)) {
    job.decode_scale = 2;
    if (exceeds(4)) job.decode_scale = exceeds(8) ? 8 : 4;
  }
  const double longer = w >= h ? w : h;
  // Comes last because a resize of 0 passes the tests above and would otherwise leave a scale of
  // 8.
  if (t >= longer || t < 24 || t > 4096) {
    job.decode_scale = 1;
    job.resize = 0;
  }
}

void analyze_jpeg_content(const std::vector<uint8_t>& pixels, Job& job) {
  const size_t n = job.pixel_count;
  const size_t step = job.channels;
  if (n == 0 || step < 3 || pixels.size() < n * step) return;
  uint64_t repeated = 0, changed = 0, red_edges = 0;
  // A flag already cleared stays cleared; pixels can only disprove grey.
  bool grey = job.is_grey != 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* q = &pixels[i * step];
    if (q[0] != q[1] || q[1] != q[2]) grey = false;
    if (i == 0) continue;
    const uint8_t* p = q - step;
    if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) ++repeated;
    else ++changed;
    const int pr = p[0], pg = p[1], pb = p[2];
    if (pr > std::max(pg, pb) && pr - pg - pb >= 52) {
      const int qr = q[0], qg = q[1], qb = q[2];
      if (qg > std::max(qr, qb) || qb > std::max(qr, qg)) ++red_edges;
      // Independent of the test above, so (200,50,50) followed by (0,100,0) counts twice.
      if (qr + qg + qb < pr) ++red_edges;
    }
  }
  job.is_grey = grey ? 1 : 0;
  job.red_edge_count += red_edges;
  job.changed_percent = std::min<uint64_t>(100, changed * 100 / n);
  job.repeat_percent = std::min<uint64_t>(100, repeated * 100 / n);
  if (job.repeat_percent < job.changed_percent) job.photo_like = 1;
}

ChromaMode choose_chroma_mode(Job& job, bool single_component) {
  ChromaMode mode;
  if (job.red_edge_count <= 1) {
    mode = job.repeat_percent >= 70 ? ChromaMode::k444 : ChromaMode::k420;
  } else {
    mode = ChromaMode::k444;
    if (job.red_edge_count <= 28 && job.repeat_percent <= 68 && job.quality_unset) job.quality -= 3;
  }
  if (job.grey_convert || single_component || job.is_grey) mode = ChromaMode::kGrey;
  // Tested last, so it overrides the grey choice too.
  if (job.chroma_subsampled) mode = ChromaMode::k420;
  return mode;
}

void clamp_jpeg_quality(Job& job) {
  if (job.quality >= 99) job.quality = 99;
  else if (job.photo_like && job.quality < 70) job.quality = 70;
  else if (!job.photo_like && job.quality < 80) job.quality = 80;
}
