// Reading the data colour space of the ICC profile in an iCCP chunk, which decides the PNG colour
// types the profile may be written with.
#pragma once
#include <cstdint>
#include <vector>

// The four-character data colour space of the profile in a complete iCCP chunk ("RGB ", "GRAY",
// ...); empty when the chunk cannot be read.
std::vector<uint8_t> iccp_colour_space(const std::vector<uint8_t>& iccp_chunk);
