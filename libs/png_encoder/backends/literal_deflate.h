// Literal-only deflate (no matches searched): every byte coded as a literal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Appends a raw deflate stream ending in a final block. Returns 0 or 83.
unsigned literal_only_deflate(std::vector<uint8_t>& out, const uint8_t* in, size_t n);
