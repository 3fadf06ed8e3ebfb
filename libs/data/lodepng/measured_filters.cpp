#include "libs/data/lodepng/measured_filters.h"

// The measured strategies are not available in this build.
unsigned filter_measured(uint8_t* out, const FilterInput& in, const MeasuredPlan& plan) {
  (void)out;
  (void)in;
  (void)plan;
  return 88;
}
