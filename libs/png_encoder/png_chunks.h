// Writing PNG chunks (length, type, data, CRC-32) into a byte vector.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Appends one chunk; returns 77 when the data is longer than a chunk may be.
unsigned append_chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data,
                      size_t size);
void append_u32_be(std::vector<uint8_t>& out, uint32_t v);
