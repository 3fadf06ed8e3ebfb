// Sizes and bits of one deflate block of a parse: dynamic Huffman, fixed Huffman or stored,
// whichever is smallest.
#pragma once
#include <cstddef>
#include <cstdint>

#include "libs/deflate/bit_writer.h"
#include "libs/deflate/lz_symbols.h"

namespace deflater {

// Bits of a dynamic block of these counts (the end-of-block symbol is added here), header included.
size_t dynamic_block_bits(const Histogram& h);
// Bits of a fixed-code block of these counts, end of block included.
size_t fixed_block_bits(const Histogram& h);
// Bits of `bytes` input bytes as stored blocks, counting the worst-case padding.
size_t stored_block_bits(size_t bytes);
// The smallest of the three.
size_t best_block_bits(const Histogram& h, size_t bytes);
// The bits write_block spends on a block of these counts: as best_block_bits, but the dynamic code
// is the one write_block sends (the cheapest of the flatter codes, which may give unused symbols a
// length). Its code lengths go to litlen_lengths (kLitLenSymbols) and dist_lengths (kDistSymbols).
size_t written_block_bits(const Histogram& h, size_t bytes, uint8_t* litlen_lengths, uint8_t* dist_lengths);

// Writes the symbols (covering data[0..bytes)) as the cheapest block kind; returns true when it
// wrote stored blocks (which depend on the byte alignment of the stream).
bool write_block(BitWriter& out, const LzSymbol* symbols, size_t count, const uint8_t* data,
                 size_t bytes, bool final);

}  // namespace deflater
