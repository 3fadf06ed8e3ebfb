// A palette order for unfiltered rows. Renaming colours then changes neither the matches nor the
// symbol counts of the stream, only the dynamic blocks' headers, which send the code length of
// every index in index order with run-length codes: entries whose code lengths agree in most blocks
// (used or unused alike) get neighbouring indices, so the runs grow long.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/png_encoder/palette_order/block_code_lengths.h"

// palette: n RGBA entries (n <= 256); blocks: per dynamic block of an unfiltered stream of the image
// written with this palette, the code length of each index. Returns the new order as old indices.
// Entry 0 stays first; after it the entries that are not fully opaque come before the opaque ones
// (the tRNS chunk lists alphas up to the last of them), each group ordered as a short path over its
// entries, with a step between two entries costing the blocks in which their code lengths differ
// (more where one of them is unused).
std::vector<uint8_t> order_for_block_headers(const uint8_t* palette, size_t n, const std::vector<LiteralLengths>& blocks);
