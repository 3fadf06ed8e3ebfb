// Operations on the colour of fully transparent pixels of the RGBA working image, and the
// flattening of near-opaque pixels. All work in place and never fail.
#pragma once
#include <cstdint>
#include <vector>

struct Job;

// Writes r, g, b into every pixel whose alpha is 0 (steps by Job.channels bytes).
void fill_transparent_rgb(std::vector<uint8_t>& image, uint8_t r, uint8_t g, uint8_t b, const Job& job);
// Copies the colour of neighbouring visible pixels along each row into the transparent pixels.
void spread_visible_rgb(std::vector<uint8_t>& image, const Job& job);
// Finds a colour no opaque pixel uses and fills the transparent pixels with it.
void choose_key_color(std::vector<uint8_t>& image, const Job& job);
// Blends pixels with alpha 1..254 onto Job.first_visible_color and makes them opaque.
void flatten_near_opaque(std::vector<uint8_t>& image, const Job& job);
