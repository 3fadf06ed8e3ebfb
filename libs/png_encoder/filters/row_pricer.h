// Prices candidate rows of the filter stage with the deflate encoder's own cost model: a row is
// parsed after the rows chosen so far (their last 32 KiB are the window) by a shortest path over
// literals and the matches a hash chain finds, each priced in bits. The rows chosen are committed
// one after the other; their parses feed the symbol counts that price the next ones.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/deflate/cost_model.h"
#include "libs/deflate/lz_symbols.h"

class RowPricer {
 public:
  // total: bytes of the whole filtered image (type bytes included); max_chain: hash-chain
  // candidates visited per position.
  RowPricer(size_t total, unsigned max_chain);

  // Fixed prices for every row (a later pass), or prices learnt from the rows committed so far
  // (the first pass; it starts from the fixed Huffman code's prices).
  void use_fixed_model(const deflater::CostModel& model);
  void use_learnt_model();

  // Bits of coding data[pos, pos + len) after the committed data[0, pos); pos must be where the
  // committed data ends. data[pos, pos + len) may be rewritten between calls (the next candidate).
  double price(const uint8_t* data, size_t pos, size_t len);
  // Makes data[pos, pos + len) part of the window and counts its parse's symbols.
  void commit(const uint8_t* data, size_t pos, size_t len);

  // The symbol counts of every committed row's parse.
  const deflater::Histogram& histogram() const { return hist_; }

 private:
  void insert(const uint8_t* data, size_t p, bool undo);
  double parse(const uint8_t* data, size_t pos, size_t len);

  unsigned max_chain_;
  bool learnt_ = true;
  deflater::CostModel model_;
  deflater::Histogram hist_;
  std::vector<uint32_t> head_;
  std::vector<uint32_t> prev_;
  size_t inserted_ = 0;   // positions below are in the hash chains
  size_t committed_ = 0;  // bytes below are final
  std::vector<std::pair<uint32_t, uint32_t>> undo_;  // (bucket, old head) of tentative insertions
  std::vector<double> cost_;
  std::vector<deflater::LzSymbol> step_;
};
