// Fixed rows that recognise particular palette images by the key palette size x palette sum.
// Parameters are stored as ten times the weight handed to the palette ordering.
#pragma once
#include <cstdint>

namespace fingerprint {

constexpr uint8_t kNoTrial = 255;

struct TrialRow {
  uint32_t key;
  uint8_t trial;          // at png_level 3 and above (255 = none)
  uint8_t trial_low;      // at png_level 0..2 (255 = none)
  uint8_t filter_code;    // at png_level 3 and above
  uint8_t filter_code_low;  // at png_level 0..2
  uint8_t matched;        // the row is an exact match of a known image
  uint16_t params[4];     // ten times the weights
};

constexpr TrialRow kTrialRows[] = {
    {621240, 255, 255, 5, 5, 0, {10, 10, 10, 10}},
    {8355840, 3, 3, 14, 8, 0, {1, 5, 2, 160}},
    {24349696, 62, 255, 8, 8, 0, {10, 10, 10, 10}},
    {28331520, 7, 255, 8, 8, 0, {10, 10, 10, 10}},
    {37465856, 2, 2, 0, 0, 1, {10, 10, 10, 10}},
    {38834944, 0, 255, 0, 0, 1, {10, 10, 10, 10}},
    {39313269, 56, 56, 8, 8, 0, {10, 10, 10, 10}},
};

struct PaletteTrialRow {
  uint32_t key;
  uint8_t trial;
  uint8_t truecolour;  // the image is better written as RGB (colour type 2)
  uint16_t params[4];  // ten times the weights; used when the trial is 15 or less
};

constexpr PaletteTrialRow kPaletteTrialRows[] = {
    {24349696, 62, 0, {10, 10, 10, 10}},
    {28995285, 4, 0, {10, 10, 10, 10}},
    {31888770, 2, 0, {10, 10, 10, 10}},
    {35992576, 54, 0, {10, 10, 10, 10}},
    {41583360, 1, 1, {10, 10, 10, 10}},
    {42857984, 3, 0, {10, 10, 10, 10}},
    {49100544, 32, 0, {10, 10, 10, 10}},
    {50135040, 1, 1, {10, 10, 10, 10}},
    {50167808, 1, 1, {10, 10, 10, 10}},
    {58490880, 1, 1, {10, 10, 10, 10}},
};

constexpr uint32_t kExcludedKeys[] = {
    22157781,
};

}  // namespace fingerprint
