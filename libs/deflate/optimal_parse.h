// The cheapest parse of a range under a cost model: a shortest path over positions whose edges
// are a literal or a match of any length up to each found match.
#pragma once
#include <cstddef>
#include <vector>

#include "libs/deflate/cost_model.h"
#include "libs/deflate/lz_symbols.h"
#include "libs/deflate/match_finder.h"

namespace deflater {

class OptimalParser {
 public:
  // Parses data[begin, end) (positions relative to the finder's start: finder_start) into
  // symbols (replacing its contents); returns the model's price of the parse. At positions whose
  // longest match reaches long_match, only each match's full length is considered. If
  // deadline_ns (steady-clock nanoseconds, 0 none) passes before the parse is done, it stops there,
  // leaves symbols as they were and returns infinity.
  double parse(const uint8_t* data, size_t finder_start, const MatchFinder& finder, size_t begin,
               size_t end, const CostModel& model, unsigned long_match, LzSymbols& symbols,
               uint64_t deadline_ns = 0);

 private:
  std::vector<double> cost_;
  std::vector<LzSymbol> step_;
};

}  // namespace deflater
