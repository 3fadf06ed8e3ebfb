// Which deflate-measured method serves a filter strategy number, and with which zlib tuning.
#pragma once
#include <cstdint>

#include "libs/png_encoder/filters/row_filters.h"

enum class MeasuredMethod {
  zlib_rows,     // each candidate row compressed alone, smallest wins (ties: lower type)
  zlib_stream,   // candidates appended to a running stream (ties: higher type)
  deflate_pair,  // libdeflate preset 4 over previous written row + candidate
  huffman_rows,  // libdeflate preset 77 on the candidate
  greedy_rows,   // libdeflate preset 0 on the candidate
  priced_rows,   // candidates priced in bits by the deflate encoder's cost model after the rows so far
};

// Encoder strategy numbers of the rows priced by the deflate encoder's cost model: one pass with
// prices learnt as the rows go, or that pass followed by passes that re-price every row with the
// prices of the previous pass's whole parse.
constexpr unsigned kPricedRowsStrategy = 30;
constexpr unsigned kPricedRowsRefinedStrategy = 31;
// Encoder strategy number of the rows appended to a running zlib stream of the filtered kind that
// searches as far as zlib's own strongest level does (nice and lazy lengths of 258): on tiled and
// flat images the short matches of the quicker tuning misjudge which filter lets long repeats
// continue.
constexpr unsigned kLongMatchStreamRowsStrategy = 32;

struct MeasuredPlan {
  MeasuredMethod method = MeasuredMethod::zlib_rows;
  bool filtered_kind = false;  // zlib strategy Z_FILTERED instead of the default (lazy) kind
  // zlib deflateTune order: good length, lazy match, nice length, maximum chain.
  uint16_t good_length = 4;
  uint16_t max_lazy = 32;
  uint16_t nice_length = 32;
  uint16_t max_chain = 25;
  unsigned passes = 1;  // priced_rows: the learning pass, then re-pricing passes
};

enum class FilterRoute {
  fixed,       // 0..4: every row gets that type, no cleaning
  predefined,  // 6: the caller's types, no cleaning
  heuristic,   // 7, 8, 15, 21 when kind is not 1: byte-cost heuristics of the filter stage
  measured,    // served by filter_measured() with the plan
  invalid,     // status 88
};

// Routes a strategy number; fills *plan when the route is `measured`.
FilterRoute route_strategy(unsigned strategy, const FilterTuning& tuning, MeasuredPlan* plan);
