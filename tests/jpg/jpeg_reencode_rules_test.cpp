#include <gtest/gtest.h>

#include <vector>

#include "core/jpg/jpeg_preview.h"
#include "core/jpg/jpeg_reencode_rules.h"
#include "tests/jpg/jpeg_job.h"

namespace {

struct ScaleCase {
  uint32_t w, h;
  int resize;
  unsigned scale;
  int resize_after;
};

TEST(ChooseDecodeScale, LargestScaleThatKeepsASideAboveTheTarget) {
  const ScaleCase cases[] = {
      {4000, 3000, 800, 4, 800},   // 1000 x 750 still exceeds 800; 500 x 375 would not
      {4000, 3000, 5000, 1, 0},    // never enlarges
      {4000, 3000, 4000, 1, 0},    // target equal to the longer side
      {4000, 3000, 400, 8, 400},   // 500 x 375
      {2000, 1000, 500, 2, 500},   // 1000 x 500; at 1/4 500 is not longer than 500
      {1000, 2000, 20, 1, 0},      // below the smallest target
      {900, 600, 800, 1, 800},     // 450 at 1/2: no DCT scaling, the resize does it all
  };
  for (const ScaleCase& c : cases) {
    Job job = make_jpeg_job(1000);
    job.width = c.w;
    job.height = c.h;
    job.resize = int16_t(c.resize);
    choose_decode_scale(job);
    EXPECT_EQ(job.decode_scale, c.scale) << c.w << "x" << c.h << " to " << c.resize;
    EXPECT_EQ(job.resize, c.resize_after) << c.w << "x" << c.h << " to " << c.resize;
  }
}

TEST(ClampJpegQuality, PhotoAndOtherFloors) {
  struct Case {
    int quality;
    bool photo;
    int expected;
  } cases[] = {{100, true, 99}, {99, false, 99}, {50, true, 70}, {50, false, 80}, {75, true, 75}, {75, false, 80},
               {90, false, 90}};
  for (const Case& c : cases) {
    Job job = make_jpeg_job(1000);
    job.quality = uint8_t(c.quality);
    job.photo_like = c.photo;
    clamp_jpeg_quality(job);
    EXPECT_EQ(job.quality, c.expected) << c.quality << (c.photo ? " photo" : "");
  }
}

// Pixels of an image given row-joined as RGB triples.
Job analysed(const std::vector<uint8_t>& rgb) {
  Job job = make_jpeg_job(1000);
  job.channels = 3;
  job.pixel_count = uint32_t(rgb.size() / 3);
  analyze_jpeg_content(rgb, job);
  return job;
}

std::vector<uint8_t> repeat(const std::vector<uint8_t>& pattern, size_t times) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), pattern.begin(), pattern.end());
  return out;
}

TEST(ContentAnalysis, CountsRepeatsChangesAndRedEdges) {
  // Flat white with one grey pixel: a screenshot.
  std::vector<uint8_t> flat = repeat({255, 255, 255}, 99);
  flat.insert(flat.end(), {128, 128, 128});
  Job screen = analysed(flat);
  EXPECT_EQ(screen.is_grey, 1);
  EXPECT_EQ(screen.repeat_percent, 98u);
  EXPECT_EQ(screen.changed_percent, 1u);
  EXPECT_EQ(screen.photo_like, 0);
  EXPECT_EQ(choose_chroma_mode(screen, false), ChromaMode::kGrey);

  // Red followed by blue: green/blue-dominant and darker than the red: two counts per edge.
  Job red = analysed(repeat({220, 10, 10, 20, 30, 100}, 10));
  EXPECT_EQ(red.is_grey, 0);
  EXPECT_EQ(red.red_edge_count, 20u);
  EXPECT_EQ(red.photo_like, 1);

  // Red followed by white: contrast but neither dominant nor darker: no count.
  EXPECT_EQ(analysed(repeat({220, 10, 10, 255, 255, 255}, 10)).red_edge_count, 0u);
  // A single pixel with R != G makes the image colour.
  std::vector<uint8_t> one = repeat({50, 50, 50}, 10);
  one[16] = 51;
  EXPECT_EQ(analysed(one).is_grey, 0);
}

struct ChromaCase {
  const char* name;
  uint64_t red_edges, repeat;
  bool quality_unset, grey, subsampled, single;
  ChromaMode mode;
  int quality;
};

TEST(ChooseChromaMode, RulesInOrder) {
  const ChromaCase cases[] = {
      {"photo", 0, 10, true, false, false, false, ChromaMode::k420, 90},
      {"screenshot", 1, 70, true, false, false, false, ChromaMode::k444, 90},
      {"red text, few repeats", 10, 20, true, false, false, false, ChromaMode::k444, 87},
      {"red text, quality given", 10, 20, false, false, false, false, ChromaMode::k444, 90},
      {"red text, many repeats", 10, 69, true, false, false, false, ChromaMode::k444, 90},
      {"many red edges", 29, 10, true, false, false, false, ChromaMode::k444, 90},
      {"grey content", 0, 80, true, true, false, false, ChromaMode::kGrey, 90},
      {"one-component source", 0, 10, true, false, false, true, ChromaMode::kGrey, 90},
      {"4:2:0 source, grey content", 0, 80, true, true, true, false, ChromaMode::k420, 90},
      {"4:2:0 source with red edges", 40, 10, true, false, true, false, ChromaMode::k420, 90},
  };
  for (const ChromaCase& c : cases) {
    Job job = make_jpeg_job(1000);
    job.red_edge_count = c.red_edges;
    job.repeat_percent = c.repeat;
    job.quality_unset = c.quality_unset;
    job.is_grey = c.grey;
    job.chroma_subsampled = c.subsampled;
    job.quality = 90;
    EXPECT_EQ(choose_chroma_mode(job, c.single), c.mode) << c.name;
    EXPECT_EQ(job.quality, c.quality) << c.name;
  }
}

TEST(CmykToRgb, InvertedAdobeSamples) {
  // Stored (inverted) values: 255 means no ink.
  std::vector<uint8_t> px = {255, 255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 0, 128, 255, 255, 255};
  cmyk_to_rgb(px, 4);
  EXPECT_EQ(px, (std::vector<uint8_t>{255, 255, 255, 0, 255, 255, 0, 0, 0, 128, 255, 255}));
}

}  // namespace
