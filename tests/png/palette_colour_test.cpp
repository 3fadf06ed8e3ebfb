// The quantiser's colour machinery: the perceptual space, the nearest-colour search, the median
// cut start and the k-means refinement.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "core/engine/png_coding/quantiser/median_cut.h"
#include "core/engine/png_coding/quantiser/nearest_colour.h"
#include "core/engine/png_coding/quantiser/oklab.h"
#include "core/engine/png_coding/quantiser/palette_refine.h"

namespace {

// Each colour uses one 32-bit draw, a byte per channel from the lowest up. The sequence of mt19937
// is fixed by the C++ standard, so a seed gives the same channel values with every standard
// library.
std::vector<LabColour> random_colours(size_t n, uint32_t seed, bool with_alpha) {
  const OklabConverter lab;
  std::mt19937 rng(seed);
  std::vector<LabColour> out;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t v = rng();
    out.push_back(lab.to_lab(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), with_alpha ? uint8_t(v >> 24) : 255));
  }
  return out;
}

// The reference for the faster search. The strict comparison keeps the lowest index on a tie, and
// the palette must not be empty, since index 0 is the starting answer.
uint32_t brute_nearest(const std::vector<LabColour>& palette, const LabColour& x) {
  uint32_t best = 0;
  for (uint32_t k = 1; k < palette.size(); ++k) {
    if (lab_distance2(x, palette[k]) < lab_distance2(x, palette[best])) best = k;
  }
  return best;
}

TEST(Oklab, EightBitColoursComeBackExactly) {
  const OklabConverter lab;
  struct Case {
    uint8_t r, g, b, a;
  } cases[] = {{0, 0, 0, 255},     {255, 255, 255, 255}, {255, 0, 0, 255},   {0, 255, 0, 255},
               {0, 0, 255, 255},   {128, 64, 200, 255},  {1, 2, 3, 255},     {250, 251, 252, 255},
               {200, 100, 50, 128}, {17, 230, 99, 255},  {90, 90, 90, 255}};
  for (const Case& c : cases) {
    uint8_t back[4];
    lab.to_rgba(lab.to_lab(c.r, c.g, c.b, c.a), back);
    EXPECT_EQ(back[0], c.r);
    EXPECT_EQ(back[1], c.g);
    EXPECT_EQ(back[2], c.b);
    EXPECT_EQ(back[3], c.a);
  }
  // The counter is an int because a uint8_t would wrap to 0 after 255 and the loop would not end.
  for (int v = 0; v < 256; ++v) {
    uint8_t back[4];
    lab.to_rgba(lab.to_lab(uint8_t(v), uint8_t(v), uint8_t(v), 255), back);
    EXPECT_EQ(back[0], v);
    EXPECT_EQ(back[1], v);
    EXPECT_EQ(back[2], v);
  }
}

TEST(Oklab, TransparentColoursAreOnePoint) {
  const OklabConverter lab;
  const LabColour a = lab.to_lab(255, 0, 0, 0), b = lab.to_lab(0, 0, 255, 0);
  EXPECT_EQ(lab_distance2(a, b), 0.0f);
  // Filled with nines so that a channel left unwritten shows up; the OR below is 0 only if all
  // four bytes are 0.
  uint8_t back[4] = {9, 9, 9, 9};
  lab.to_rgba(a, back);
  EXPECT_EQ(back[0] | back[1] | back[2] | back[3], 0);
  // Lightness grows with the grey level; a half-transparent colour sits nearer to transparency.
  EXPECT_LT(lab.to_lab(100, 100, 100, 255).v[0], lab.to_lab(101, 101, 101, 255).v[0]);
  EXPECT_LT(lab_distance2(lab.to_lab(200, 200, 200, 128), a), lab_distance2(lab.to_lab(200, 200, 200, 255), a));
}

TEST(NearestColour, AgreesWithExhaustiveSearchWhateverTheGuess) {
  struct Case {
    size_t colours;
    bool alpha;
  } cases[] = {{1, false}, {2, false}, {7, true}, {64, false}, {255, true}, {256, false}};
  for (const Case& c : cases) {
    const std::vector<LabColour> palette = random_colours(c.colours, uint32_t(c.colours), c.alpha);
    const NearestColour nearest(palette);
    const std::vector<LabColour> probes = random_colours(500, 99, c.alpha);
    for (size_t i = 0; i < probes.size(); ++i) {
      const uint32_t want = brute_nearest(palette, probes[i]);
      EXPECT_EQ(nearest.find(probes[i]), want) << c.colours << " colours, probe " << i;
      // A wrong guess (or one out of range) only costs time.
      const uint32_t guess = uint32_t(i % (c.colours + 1));
      // The guess runs from 0 to the number of colours, so its last value is one past the palette:
      // with 7 colours, probe 7 guesses entry 7. Distances are compared here rather than indices,
      // so a guess may settle a tie on another entry that is equally near.
      EXPECT_EQ(lab_distance2(probes[i], palette[nearest.find(probes[i], guess)]),
                lab_distance2(probes[i], palette[want]));
    }
  }
}

TEST(MedianCut, FewDistinctColoursEachGetTheirOwnEntry) {
  const std::vector<LabColour> points = random_colours(10, 5, true);
  const std::vector<float> weight(points.size(), 1.0f);
  // Ten colours with room for 16: the palette has to stop at ten entries, without padding or
  // duplicates.
  const std::vector<LabColour> palette = median_cut(points, weight, 16);
  ASSERT_EQ(palette.size(), points.size());
  for (const LabColour& p : points) {
    EXPECT_EQ(lab_distance2(p, palette[brute_nearest(palette, p)]), 0.0f);
  }
}

TEST(MedianCut, ManyColoursFitTheTargetAndRepeatExactly) {
  const std::vector<LabColour> points = random_colours(5000, 11, false);
  std::vector<float> weight(points.size());
  // Weights cycle through 1 to 7, so the cuts work on uneven weights.
  for (size_t i = 0; i < weight.size(); ++i) weight[i] = 1.0f + float(i % 7);
  for (uint32_t target : {1u, 2u, 48u, 256u, 400u}) {
    const std::vector<LabColour> a = median_cut(points, weight, target);
    const std::vector<LabColour> b = median_cut(points, weight, target);
    // A palette is capped at 256 entries, so a target of 400 gives 256. The 5000 points are plenty
    // to fill every smaller target.
    EXPECT_EQ(a.size(), std::min(target, 256u));
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) EXPECT_EQ(lab_distance2(a[k], b[k]), 0.0f) << "entry " << k;
  }
}

TEST(MedianCut, HeavyColourIsServedExactly) {
  // One colour with most of the weight among a spread of light ones keeps an entry of its own.
  std::vector<LabColour> points = random_colours(300, 3, false);
  std::vector<float> weight(points.size(), 1.0f);
  // A weighted mean over all 300 points would lie 299 / 100299, about 0.3 %, of the way from this
  // colour towards the others. Over a gap of 0.1 that is a squared distance near 9e-8, far above
  // the 1e-10 allowed below, so such sharing would be noticed.
  weight[42] = 100000.0f;
  const std::vector<LabColour> palette = median_cut(points, weight, 16);
  EXPECT_LT(lab_distance2(points[42], palette[brute_nearest(palette, points[42])]), 1e-10f);
}

TEST(RefinePalette, CentresMoveToTheWeightedMeansAndPinnedStay) {
  const OklabConverter lab;
  // Two clusters of greys, dark and light, and one transparent point.
  std::vector<LabColour> points;
  std::vector<float> weight;
  for (int v : {10, 20, 30}) {
    points.push_back(lab.to_lab(uint8_t(v), uint8_t(v), uint8_t(v), 255));
    // Weighting each dark grey by its own value, 60 in total, pulls the centre towards 30. A plain
    // average would therefore miss the expected value.
    weight.push_back(float(v));
  }
  for (int v : {200, 220}) {
    points.push_back(lab.to_lab(uint8_t(v), uint8_t(v), uint8_t(v), 255));
    weight.push_back(1.0f);
  }
  points.push_back(lab.to_lab(0, 0, 0, 0));
  weight.push_back(5.0f);
  std::vector<LabColour> palette = {lab.to_lab(0, 0, 0, 255), lab.to_lab(255, 255, 255, 255), lab.to_lab(0, 0, 0, 0)};
  // One flag per palette entry; only the transparent third entry is pinned.
  const std::vector<uint8_t> pinned = {0, 0, 1};
  // All points start on entry 0, so the 1, 1 and 2 expected below can only come from the
  // refinement.
  std::vector<uint8_t> assignment(points.size(), 0);
  refine_palette(points, weight, palette, pinned, assignment, 10);
  EXPECT_EQ(assignment, (std::vector<uint8_t>{0, 0, 0, 1, 1, 2}));
  float dark = 0, total = 0;
  for (int i = 0; i < 3; ++i) {
    dark += weight[i] * points[i].v[0];
    total += weight[i];
  }
  // The mean is taken over the converted lightness values, not over the 8-bit greys, because the
  // centres live in the perceptual space.
  EXPECT_NEAR(palette[0].v[0], dark / total, 1e-5);
  // The two light greys weigh the same, so their centre is the midpoint.
  EXPECT_NEAR(palette[1].v[0], (points[3].v[0] + points[4].v[0]) / 2, 1e-5);
  EXPECT_EQ(palette[2].v[3], 0.0f);
}

TEST(RefinePalette, EmptyEntryMovesToTheWorstServedColour) {
  const OklabConverter lab;
  std::vector<LabColour> points = {lab.to_lab(10, 10, 10, 255), lab.to_lab(12, 12, 12, 255),
                                   lab.to_lab(250, 20, 20, 255)};
  const std::vector<float> weight = {1, 1, 1};
  // The second entry starts far from everything and serves nothing.
  std::vector<LabColour> palette = {lab.to_lab(11, 11, 11, 255), LabColour{{5, 5, 5, 5}}};
  std::vector<uint8_t> assignment(points.size(), 0);
  // The empty list pins nothing, which leaves the idle second entry free to move. At the start the
  // red point shares entry 0 with the two dark greys and is by far the worst served of the three.
  const double error = refine_palette(points, weight, palette, {}, assignment, 4);
  EXPECT_EQ(assignment[2], 1);
  // With red on its own entry, only the small gaps between greys 10 and 12 and their shared centre
  // remain. Had red stayed on the dark entry, its distance would dominate the error.
  EXPECT_LT(error, 1e-4);
}

}  // namespace
