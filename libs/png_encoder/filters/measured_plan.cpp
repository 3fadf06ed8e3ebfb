#include "libs/png_encoder/filters/measured_plan.h"

namespace {

void set_tuning(MeasuredPlan* plan, uint16_t good, uint16_t lazy, uint16_t nice, uint16_t chain) {
  plan->good_length = good;
  plan->max_lazy = lazy;
  plan->nice_length = nice;
  plan->max_chain = chain;
}

void set_image_tuning(MeasuredPlan* plan, const FilterTuning& t) {
  set_tuning(plan, t.good_length, t.lazy_nice, t.lazy_nice, t.max_chain);
}

FilterRoute measured(MeasuredPlan* plan, MeasuredMethod method, bool filtered) {
  plan->method = method;
  plan->filtered_kind = filtered;
  return FilterRoute::measured;
}

}  // namespace

FilterRoute route_strategy(unsigned strategy, const FilterTuning& tuning, MeasuredPlan* plan) {
  MeasuredPlan local;
  if (!plan) plan = &local;
  *plan = MeasuredPlan{};
  if (strategy <= 4) return FilterRoute::fixed;
  if (strategy == 6) return FilterRoute::predefined;
  if (strategy == kPricedRowsStrategy || strategy == kPricedRowsRefinedStrategy) {
    plan->passes = strategy == kPricedRowsStrategy ? 1 : 2;
    return measured(plan, MeasuredMethod::priced_rows, false);
  }
  if (strategy == kLongMatchStreamRowsStrategy) {
    // Nice and lazy lengths as zlib's level 9; a chain of 256 finds nearly what its 4,096 do (a
    // 2048 x 2048 wallpaper: 291 bytes more) in a third of the time.
    set_tuning(plan, 16, 258, 258, 256);
    return measured(plan, MeasuredMethod::zlib_stream, true);
  }
  if (strategy == 14) {  // forced row measuring with the cheapest matcher settings
    set_tuning(plan, 1, 1, 1, 1);
    return measured(plan, MeasuredMethod::zlib_rows, false);
  }
  // An image whose fingerprint is known measures every row with its own zlib tuning.
  if (tuning.kind == 1 && strategy >= 5 && strategy != 6) {
    set_image_tuning(plan, tuning);
    return measured(plan, MeasuredMethod::zlib_rows, strategy == 5);
  }
  switch (strategy) {
    case 7:
    case 8:
    case 15:
    case 21:
      return FilterRoute::heuristic;
    case 5:
      return measured(plan, MeasuredMethod::zlib_rows, true);
    case 9:
      return measured(plan, MeasuredMethod::zlib_rows, false);
    case 13:
      set_tuning(plan, 1, 8, 8, 24);
      return measured(plan, MeasuredMethod::zlib_rows, false);
    case 10:
    case 11:
    case 12:
      if (tuning.kind == 2)
        set_image_tuning(plan, tuning);
      else if (strategy == 12)
        set_tuning(plan, 1, 8, 8, 24);
      return measured(plan, MeasuredMethod::zlib_stream, strategy == 10);
    case 18:
      return measured(plan, MeasuredMethod::deflate_pair, false);
    case 19:
      return measured(plan, MeasuredMethod::huffman_rows, false);
    case 20:
      return measured(plan, MeasuredMethod::greedy_rows, false);
    default:  // 16, 17, 22 and above exist only for images of tuning kind 2
      if (tuning.kind == 2) {
        set_image_tuning(plan, tuning);
        return measured(plan, MeasuredMethod::zlib_stream, false);
      }
      return FilterRoute::invalid;
  }
}
