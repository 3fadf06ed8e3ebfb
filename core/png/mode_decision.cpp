/*
 * Turns the Job's pixel percentages into a mode. choose_mode discounts transparency from two of
 * them, builds a score of 0 to 2, lets lossy_mode pick 2 or 3 from it, and then applies two tests
 * that can replace the pick with 1.
 */
#include "core/png/mode_decision.h"

#include <algorithm>
#include <cstdlib>

#include "core/engine/job.h"

namespace {

// The measures are whole percentages; the decision works on them as 16-bit signed values.
int16_t discount_transparency(uint64_t percent, uint64_t transparent) {
  // Only 1 to 69 is discounted: with 25 transparent, 60 becomes 35 and 10 becomes 0, while 70
  // stays 70.
  if (percent < 1 || percent > 69) return int16_t(percent);
  return int16_t(std::max<int>(0, int(int16_t(percent)) - int(int16_t(transparent))));
}

uint8_t lossy_mode(const Job& job, int score) {
  const uint64_t near_first = job.near_first_percent;
  const uint64_t repeat = job.repeat_percent;
  const bool many = job.color_count >= job.color_count_limit;
  const bool big = job.color_count > 6144;
  // The level byte compares unsigned, so score 0 with "s - 1" reads 255.
  auto by_level = [](int level) -> uint8_t { return uint8_t(level) > 2 ? 3 : 2; };
  if (near_first <= 50) {
    // Score 0 therefore gives 3 here, while scores 1 and 2 give 2.
    if (many) return by_level(score - 1);
    if (big) return 2;
    return by_level(score + 1);
  }
  if (near_first <= 65) {
    if (many) return near_first <= 59 ? 2 : by_level(score + 1);
    if (big) return by_level(score + 1);
    return by_level(score + 2);
  }
  if (repeat > 50) return 3;
  if (many || big) return by_level(score + 2);
  return by_level(score + 3);
}

}  // namespace

void choose_mode(Job& job) {
  if (job.mode != 0) return;
  const int16_t gradient = discount_transparency(job.gradient_percent, job.transparent_percent);
  const int16_t changed = discount_transparency(job.changed_percent, job.transparent_percent);
  job.gradient_percent = uint64_t(gradient);
  job.changed_percent = uint64_t(changed);

  int score = 0;
  // Repeat 80, gradient 10 and changed 5 leave 65, so both tests pass and the score is 2.
  if (int16_t(int16_t(job.repeat_percent) - gradient - changed) > 50) ++score;
  if (job.repeat_percent > 65) ++score;
  job.mode = lossy_mode(job, score);
  if (std::getenv("TVQ_FORCE3") && job.mode == 2) job.mode = 3;

  // Tested last, so that mode 1 wins over the lossy pick and over TVQ_FORCE3.
  if (job.gradient_percent > 95) job.mode = 1;
  if (job.resize == 0 && (job.is_grey || (job.color_count >= 1 && job.color_count <= 256))) job.mode = 1;
}
