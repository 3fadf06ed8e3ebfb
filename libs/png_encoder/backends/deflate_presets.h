// Which stock libdeflate 1.x level stands in for each preset number of the catalogue.
// The stock library has levels 1..12 only (its level 0 writes stored blocks), so presets beyond
// them take the nearest stock level:
//   preset 0 (greedy, nice 1, depth 1)        -> level 1, the fastest greedy level
//   preset 4, 7, 8, 11, 12                    -> the same level
//   preset 9 (nice 50, depth 30, 2 passes)    -> level 10, which has exactly these parameters
//   preset 10 (nice 50, depth 30, 4 passes)   -> level 10 (same matcher, fewer passes)
//   preset 13 (stronger than 12)              -> level 12
//   preset 88 (nice 26, depth 16, 2 passes)   -> level 9, which has exactly these parameters
//   preset 89 (nice 34, depth 28, 2 passes)   -> level 10 (depth 30 is the nearer match)
// Preset 77 (literal-only) has its own coder and no level.
#pragma once

struct DeflatePresetLevel {
  unsigned preset;
  int level;
};

constexpr DeflatePresetLevel kDeflatePresetLevels[] = {
    {0, 1},   {4, 4},   {7, 7},   {8, 8},   {9, 10},  {10, 10}, {11, 11},
    {12, 12}, {13, 12}, {88, 9},  {89, 10},
};
