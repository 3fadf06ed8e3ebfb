// Window pairs of the swap refinement after a co-occurrence arrangement, by selector.
#pragma once

struct RefinementWindows {
  int selector;
  int first;
  int second;
};

constexpr RefinementWindows kRefinementWindows[] = {
    {22, 2, 3},
    {23, 2, 7},
    {24, 5, 9},
};
