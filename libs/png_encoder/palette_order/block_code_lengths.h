// Reads back the literal code lengths that each Huffman block of a raw deflate stream sent in its
// header: which byte values a block codes, and how long their codes are.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Code lengths (0: no code) of the byte values 0..255, one entry per dynamic block in stream order.
// Stored and fixed-code blocks send no lengths and add no entry. Returns false, with blocks holding
// the blocks read so far, when the stream is malformed or cut short.
using LiteralLengths = std::array<uint8_t, 256>;
[[nodiscard]] bool read_literal_code_lengths(const uint8_t* data, size_t size, std::vector<LiteralLengths>& blocks);
