// The search spaces of the progressive scan search: where a band of coefficient positions may
// end (zigzag order, ascending, ending with 63) and how deep successive approximation may go.
#pragma once

constexpr int kLevel3BandEnds[] = {1, 2, 3, 5, 8, 12, 18, 27, 40, 63};
constexpr int kLevel3LumaMaxAl = 2;
constexpr int kLevel3ChromaMaxAl = 1;

// A superset of level 3's ends, dense among the low frequencies where most bits go.
constexpr int kLevel4BandEnds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14,
                                   16, 18, 20, 22, 24, 26, 29, 33, 38, 45, 54, 63};
constexpr int kLevel4LumaMaxAl = 3;
constexpr int kLevel4ChromaMaxAl = 2;
