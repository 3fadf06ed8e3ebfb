/*
 * Checks how the RGB values under alpha 0 are rewritten: filled with a given colour, spread from
 * visible neighbours, or set to a chosen key colour. A further test blends nearly opaque pixels to
 * full opacity. image_of lays pixels out as RGBA bytes, the function under test edits them in
 * place, and pixel reads them back. The Job carries the dimensions, so job_for must be given a
 * width and height that match the pixel list.
 */
#include <gtest/gtest.h>

#include <array>

#include "core/engine/options.h"
#include "core/engine/job.h"
#include "core/engine/png_coding/transparent_pixels.h"

namespace {

Job job_for(uint32_t width, uint32_t height) {
  Options options;
  init_options(options, 2);
  Job job;
  init_job(job, options, 1000);
  job.width = width;
  job.height = height;
  job.pixel_count = width * height;
  job.channels = 4;
  job.is_grey = 0;
  return job;
}

using Px = std::array<uint8_t, 4>;

std::vector<uint8_t> image_of(const std::vector<Px>& pixels) {
  std::vector<uint8_t> img;
  for (const auto& p : pixels) img.insert(img.end(), p.begin(), p.end());
  return img;
}

Px pixel(const std::vector<uint8_t>& img, size_t i) { return {img[4 * i], img[4 * i + 1], img[4 * i + 2], img[4 * i + 3]}; }

// The hidden colour is neither black nor one of the visible colours, so a pixel that was not
// rewritten shows up in the comparisons.
const Px kClear = {9, 9, 9, 0};
const Px kRed = {255, 0, 0, 255};
const Px kBlue = {0, 0, 255, 255};
const Px kGreen = {0, 200, 0, 128};

TEST(FillTransparentRgb, OnlyAlphaZero) {
  Job job = job_for(3, 1);
  auto img = image_of({kClear, kRed, kGreen});
  fill_transparent_rgb(img, 1, 2, 3, job);
  EXPECT_EQ(pixel(img, 0), (Px{1, 2, 3, 0}));
  EXPECT_EQ(pixel(img, 1), kRed);
  EXPECT_EQ(pixel(img, 2), kGreen);
}

TEST(SpreadVisibleRgb, CarryRules) {
  // Row 0 empty, row 1 "clear red clear blue clear", row 2 empty.
  Job job = job_for(5, 3);
  std::vector<Px> px(15, kClear);
  // Row 1 holds indices 5 to 9, so red sits in its second column and blue in its fourth.
  px[6] = kRed;
  px[8] = kBlue;
  auto img = image_of(px);
  spread_visible_rgb(img, job);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(pixel(img, i), (Px{0, 0, 0, 0})) << i;  // nothing carried yet
  EXPECT_EQ(pixel(img, 5), (Px{255, 0, 0, 0}));   // nearest visible to its right
  EXPECT_EQ(pixel(img, 7), (Px{0, 0, 255, 0}));   // nearest visible to its right
  EXPECT_EQ(pixel(img, 9), (Px{0, 0, 255, 0}));   // right of the last visible pixel
  for (size_t i = 10; i < 15; ++i) EXPECT_EQ(pixel(img, i), (Px{255, 0, 0, 0})) << i;  // leftmost of row 1
}

// With a single column there is no neighbour to the left or right, so the last pixel can only take
// the blue of the row above.
TEST(SpreadVisibleRgb, OnePixelWideTakesCarriedColour) {
  Job job = job_for(1, 3);
  auto img = image_of({kClear, kBlue, kClear});
  spread_visible_rgb(img, job);
  EXPECT_EQ(pixel(img, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(pixel(img, 2), (Px{0, 0, 255, 0}));
}

// Returns the chosen key by reading it back from the image, where choose_key_color has written it
// into pixel 0 with alpha still 0.
Px key_of(std::vector<uint8_t>& img, Job& job) {
  choose_key_color(img, job);
  return pixel(img, 0);  // every case puts a transparent pixel first
}

// The search starts at the first visible colour and avoids colours of opaque pixels. With 10 and
// 11 both taken in red it settles on 12, while an 11 held only by a pixel of alpha 7 stays
// available. Red does not go past 254; from there green is raised instead, 20 to 21.
TEST(ChooseKeyColor, Searches) {
  struct Case {
    const char* name;
    std::vector<Px> pixels;
    Px key;
  } cases[] = {
      {"free first visible colour", {kClear, {10, 20, 30, 128}}, {10, 20, 30, 0}},
      {"red step", {kClear, {10, 20, 30, 255}}, {11, 20, 30, 0}},
      {"red skips taken", {kClear, {10, 20, 30, 255}, {11, 20, 30, 255}}, {12, 20, 30, 0}},
      {"semi-transparent is no conflict", {kClear, {10, 20, 30, 255}, {11, 20, 30, 7}}, {11, 20, 30, 0}},
      {"red at 254 goes to green", {kClear, {254, 20, 30, 255}}, {254, 21, 30, 0}},
      {"no visible pixel: black", {kClear, kClear}, {0, 0, 0, 0}},
  };
  for (auto& c : cases) {
    Job job = job_for(uint32_t(c.pixels.size()), 1);
    auto img = image_of(c.pixels);
    EXPECT_EQ(key_of(img, job), c.key) << c.name;
  }
}

TEST(ChooseKeyColor, BlueSearchStartsFromGreen254) {
  // First visible (254, 1, 30): red has no room, green 2..254 all taken, blue searched at green 254.
  std::vector<Px> px = {kClear, {254, 1, 30, 255}};
  // Blocks the green pass completely. The key then differs from the last of these pixels only in
  // blue, 31 against 30.
  for (unsigned g = 2; g <= 254; ++g) px.push_back({254, uint8_t(g), 30, 255});
  Job job = job_for(uint32_t(px.size()), 1);
  auto img = image_of(px);
  EXPECT_EQ(key_of(img, job), (Px{254, 254, 31, 0}));
}

TEST(ChooseKeyColor, ExtremeChannelsGoStraightToRandom) {
  std::vector<Px> px = {kClear, {0, 0, 0, 255}, {1, 0, 0, 255}, {0, 1, 0, 255}};
  Job job = job_for(uint32_t(px.size()), 1);
  auto img = image_of(px);
  const Px key = key_of(img, job);
  EXPECT_EQ(key[3], 0);
  EXPECT_NE(key, (Px{0, 0, 0, 0}));
  EXPECT_NE(key, (Px{1, 0, 0, 0}));
  // The exact key is not fixed by the test, so only its properties are checked; 255 is excluded
  // for each channel.
  for (int c = 0; c < 3; ++c) EXPECT_LE(key[c], 254);
}

// Black is expected even though an opaque black pixel is present, so a grey image skips the
// conflict search.
TEST(ChooseKeyColor, GreyImageAlwaysBlack) {
  Job job = job_for(2, 1);
  job.is_grey = 1;
  auto img = image_of({{50, 50, 50, 0}, {0, 0, 0, 255}});
  EXPECT_EQ(key_of(img, job), (Px{0, 0, 0, 0}));
}

// The colour blended in is first_visible_color, set by hand here. Against white, black at alpha
// 254 rises to 3; against black, 200 at alpha 251 falls to 196. Both end at alpha 255, while
// pixels already at alpha 255 or 0 stay as they were.
TEST(FlattenNearOpaque, WorkedExamples) {
  Job job = job_for(3, 1);
  auto img = image_of({{0, 0, 0, 254}, {7, 7, 7, 255}, {5, 5, 5, 0}});
  job.first_visible_color[0] = job.first_visible_color[1] = job.first_visible_color[2] = 255;
  flatten_near_opaque(img, job);
  EXPECT_EQ(pixel(img, 0), (Px{3, 3, 3, 255}));
  EXPECT_EQ(pixel(img, 1), (Px{7, 7, 7, 255}));
  EXPECT_EQ(pixel(img, 2), (Px{5, 5, 5, 0}));

  Job black = job_for(1, 1);
  black.first_visible_color[0] = black.first_visible_color[1] = black.first_visible_color[2] = 0;
  auto one = image_of({{200, 100, 50, 251}});
  flatten_near_opaque(one, black);
  EXPECT_EQ(pixel(one, 0), (Px{196, 98, 49, 255}));
}

}  // namespace
