// The quantiser's remap (masked error diffusion) and the palette image's encoding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "core/engine/job.h"
#include "core/engine/options.h"
#include "core/engine/png_coding/quantiser/dither_remap.h"
#include "core/engine/png_coding/quantiser/oklab.h"
#include "core/engine/png_coding/quantiser/palette_image_encode.h"
#include "support/test_support.h"

namespace {

// An image given as one distinct-colour entry per pixel, as the quantiser sees it.
struct EntryImage {
  // Both sizes count pixels, and pixel_entry holds width * height numbers in row order. Frames of
  // an animation lie stacked in one such image, so height then covers all of them.
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixel_entry;
  // Indexed by the numbers in pixel_entry. guess runs parallel to it, with one palette index per
  // distinct colour rather than per pixel.
  std::vector<LabColour> entry_lab;
  std::vector<uint8_t> guess;
};

// Numbers the colours in order of first appearance by a linear search through those seen so far:
// pixels red, blue, red give pixel_entry 0, 1, 0. Equal colours share one entry, so tests may
// compare entry numbers instead of colours. The search is slow for many colours, which the small
// test images keep low.
EntryImage from_rgba(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
  const OklabConverter lab;
  EntryImage e;
  e.width = w;
  e.height = h;
  std::vector<uint32_t> seen;
  for (size_t p = 0; p < size_t(w) * h; ++p) {
    // Packs red into the top byte and alpha into the lowest, the order in which to_lab gets it
    // below. The casts come before the shifts because a byte promoted to int could overflow when
    // shifted by 24.
    const uint32_t c = uint32_t(rgba[p * 4]) << 24 | uint32_t(rgba[p * 4 + 1]) << 16 | uint32_t(rgba[p * 4 + 2]) << 8 |
                       rgba[p * 4 + 3];
    size_t at = 0;
    while (at < seen.size() && seen[at] != c) ++at;
    if (at == seen.size()) {
      seen.push_back(c);
      e.entry_lab.push_back(lab.to_lab(c));
    }
    e.pixel_entry.push_back(uint32_t(at));
  }
  // Palette entry 0 is a valid first guess for any palette that is not empty. A test that needs
  // real nearest entries fills guess itself.
  e.guess.assign(e.entry_lab.size(), 0);
  return e;
}

// Runs the two steps in their required order: the activity is measured first because
// remap_dithered takes it as input. Settings other than level keep their defaults. With
// frame_height 0 the image is one single picture; otherwise it is a stack of frames of that
// height.
std::vector<uint8_t> remap(const EntryImage& e, const std::vector<LabColour>& palette, float level,
                           uint32_t frame_height = 0) {
  std::vector<uint8_t> activity, index;
  measure_activity(e.pixel_entry, e.entry_lab, e.width, e.height, activity);
  DitherSettings settings;
  settings.level = level;
  remap_dithered(e.pixel_entry, e.entry_lab, e.guess, activity, palette, e.width, e.height, frame_height, settings,
                 index);
  return index;
}

// The plain function pointer accepts lambdas without captures, so a pattern can depend on x and y
// alone. Results are cut to a byte and should stay within 0 to 255.
std::vector<uint8_t> grey_image(uint32_t w, uint32_t h, int (*value)(uint32_t x, uint32_t y)) {
  // Filling with 255 also sets the alpha bytes, which the loops below leave alone.
  std::vector<uint8_t> rgba(size_t(w) * h * 4, 255);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) rgba[(size_t(y) * w + x) * 4 + c] = uint8_t(value(x, y));
    }
  }
  return rgba;
}

// Keeps the order of the levels, so index k in a remap result means the k-th grey given here.
std::vector<LabColour> grey_palette(std::initializer_list<int> levels) {
  const OklabConverter lab;
  std::vector<LabColour> out;
  for (int v : levels) out.push_back(lab.to_lab(uint8_t(v), uint8_t(v), uint8_t(v), 255));
  return out;
}

// The edge cases share one picture, black up to x = 7 and white from x = 8, and probe it at
// growing distance: x = 7 touches the edge and gives 255, x = 6 gives 1, x = 2 gives 0.
TEST(MeasureActivity, FlatEdgeAndGradient) {
  struct Case {
    const char* what;
    int (*value)(uint32_t, uint32_t);
    uint32_t x, y;
    int low, high;  // bounds of the activity at (x, y)
  } cases[] = {
      {"flat", [](uint32_t, uint32_t) { return 120; }, 5, 5, 0, 0},
      {"flat beside a distant edge", [](uint32_t x, uint32_t) { return x < 8 ? 0 : 255; }, 2, 5, 0, 0},
      {"on the edge", [](uint32_t x, uint32_t) { return x < 8 ? 0 : 255; }, 7, 5, 255, 255},
      {"two pixels from an edge: smooth, not flat", [](uint32_t x, uint32_t) { return x < 8 ? 0 : 255; }, 6, 5, 1, 1},
      {"gentle ramp", [](uint32_t x, uint32_t) { return int(100 + x); }, 5, 5, 1, 10},
  };
  for (const Case& c : cases) {
    const EntryImage e = from_rgba(grey_image(16, 12, c.value), 16, 12);
    std::vector<uint8_t> activity;
    measure_activity(e.pixel_entry, e.entry_lab, 16, 12, activity);
    const int a = activity[c.y * 16 + c.x];
    EXPECT_GE(a, c.low) << c.what;
    EXPECT_LE(a, c.high) << c.what;
  }
}

// Grey 128 lies 8 steps from both 120 and 136, the case most likely to set off a dither pattern.
// Which of the two wins is left open; the test asks for a single index throughout.
TEST(RemapDithered, FlatAreaStaysOneColourEvenBetweenTwoEntries) {
  const EntryImage e = from_rgba(grey_image(32, 32, [](uint32_t, uint32_t) { return 128; }), 32, 32);
  const std::vector<uint8_t> index = remap(e, grey_palette({120, 136}), 1.0f);
  EXPECT_EQ(std::set<uint8_t>(index.begin(), index.end()).size(), 1u);
}

TEST(RemapDithered, RampKeepsItsMeanWhereNearestWouldBand) {
  // A slow horizontal ramp between two palette greys: dithering mixes them in proportion.
  const uint32_t w = 64, h = 32;
  // The integer division makes steps two columns wide, from 100 at x = 0 to 131 at x = 63, so the
  // ramp stays inside the palette's range of 100 to 132.
  const EntryImage e = from_rgba(grey_image(w, h, [](uint32_t x, uint32_t) { return int(100 + x / 2); }), w, h);
  const std::vector<LabColour> palette = grey_palette({100, 132});
  double dithered_error = 0, nearest_error = 0;
  // Level 0 serves as the comparison without dithering, on the same image and palette.
  const std::vector<uint8_t> dithered = remap(e, palette, 1.0f), nearest = remap(e, palette, 0.0f);
  // Four columns at either side are left out of the comparison.
  for (uint32_t x = 4; x < w - 4; ++x) {
    double want = 0, got_d = 0, got_n = 0;
    for (uint32_t y = 0; y < h; ++y) {
      want += e.entry_lab[e.pixel_entry[y * w + x]].v[0];
      got_d += palette[dithered[y * w + x]].v[0];
      got_n += palette[nearest[y * w + x]].v[0];
    }
    // Takes the error of each column's mean before adding up, so a column that is too light cannot
    // cancel one that is too dark.
    dithered_error += std::fabs(got_d - want) / h;
    nearest_error += std::fabs(got_n - want) / h;
  }
  EXPECT_LT(dithered_error, nearest_error / 4);
}

TEST(RemapDithered, ExactColoursAndHardEdgesAreNotDisturbed) {
  // Two palette colours meeting at a hard edge, plus noise-free areas: every pixel keeps its colour.
  const EntryImage e = from_rgba(grey_image(40, 20, [](uint32_t x, uint32_t y) { return (x + y) % 13 < 6 ? 30 : 220; }),
                                 40, 20);
  const std::vector<uint8_t> index = remap(e, grey_palette({30, 220}), 1.0f);
  for (size_t p = 0; p < index.size(); ++p) {
    // Lightness 0.5 separates the two greys: 30 lies below it and belongs to entry 0, 220 lies
    // above it and belongs to entry 1.
    EXPECT_EQ(index[p], e.entry_lab[e.pixel_entry[p]].v[0] < 0.5f ? 0 : 1) << "pixel " << p;
  }
}

// Past the deadline the remap maps without dithering: every colour takes its nearest entry.
// When it stops part way, the rows already done stay, and a still pixel of a later frame still
// repeats the index of the frame before, whichever way that one was mapped.
TEST(RemapDithered, PastTheDeadlineColoursTakeTheirNearestEntry) {
  const uint32_t w = 32, fh = 8;
  std::vector<uint8_t> rgba = grey_image(w, fh, [](uint32_t x, uint32_t y) { return int(90 + x + y); });
  std::vector<uint8_t> second = grey_image(w, fh, [](uint32_t x, uint32_t y) { return int(90 + x + y); });
  // The block becomes grey 200, which the ramp does not reach (at most 90 + 31 + 7 = 128), so all
  // 30 of its pixels differ from the first frame.
  for (uint32_t y = 2; y < 5; ++y)
    for (uint32_t x = 10; x < 20; ++x)
      for (int c = 0; c < 3; ++c) second[(size_t(y) * w + x) * 4 + c] = 200;
  rgba.insert(rgba.end(), second.begin(), second.end());
  EntryImage e = from_rgba(rgba, w, 2 * fh);
  const std::vector<LabColour> palette = grey_palette({90, 105, 120, 135, 200});
  // Finds the nearest entry by trying the whole palette. The strict comparison keeps the lower
  // index on a tie.
  for (size_t k = 0; k < e.entry_lab.size(); ++k) {
    float best = 1e9f;
    for (size_t j = 0; j < palette.size(); ++j) {
      const float d = lab_distance2(e.entry_lab[k], palette[j]);
      if (d < best) best = d, e.guess[k] = uint8_t(j);
    }
  }
  // Both layouts must give the same result: a still pixel has the same colour as the one it
  // repeats, hence also the same guess.
  for (uint32_t frame_height : {0u, fh}) {
    std::vector<uint8_t> activity, index;
    measure_activity(e.pixel_entry, e.entry_lab, w, 2 * fh, activity);
    remap_dithered(e.pixel_entry, e.entry_lab, e.guess, activity, palette, w, 2 * fh, frame_height, DitherSettings{},
                   index, 1);
    ASSERT_EQ(index.size(), e.pixel_entry.size());
    for (size_t p = 0; p < index.size(); ++p) EXPECT_EQ(index[p], e.guess[e.pixel_entry[p]]) << "pixel " << p;
  }
  // Stopped after three rows of the first frame, which were mapped to entry 3 meanwhile.
  std::vector<uint8_t> index(e.pixel_entry.size(), 3);
  // Row 3 is where mapping resumes, so rows 0 to 2 must keep the 3 they were filled with.
  map_to_nearest(e.pixel_entry, e.guess, w, 2 * fh, fh, 3, index);
  for (uint32_t y = 0; y < 2 * fh; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t p = size_t(y) * w + x;
      const bool changed = y >= fh && y - fh >= 2 && y - fh < 5 && x >= 10 && x < 20;
      // Rows 0 to 2 of the second frame inherit the 3 as well, unless the block changed them. At
      // (5, 10) the pixel is still and repeats the 3 of row 2; at (12, 10) it lies in the block
      // and takes its guess.
      const bool early = y % fh < 3 && !changed;
      EXPECT_EQ(index[p], early ? 3 : e.guess[e.pixel_entry[p]]) << x << "," << y;
    }
}

TEST(RemapDithered, StillPartsOfLaterFramesRepeatTheFrameBefore) {
  // Three frames of a ramp; the middle one has a changed square. Outside it, every frame's
  // indices are those of the frame before; inside, the change is quantised afresh.
  const uint32_t w = 48, fh = 24;
  std::vector<uint8_t> rgba;
  for (int f = 0; f < 3; ++f) {
    std::vector<uint8_t> frame = grey_image(w, fh, [](uint32_t x, uint32_t y) { return int(60 + x * 2 + y); });
    // Inside the square the greys run from 190 down to 171, while the ramp there stays between 85
    // and 132. The square therefore differs both from the frame before and from the frame after,
    // which returns to the ramp.
    if (f == 1) {
      for (uint32_t y = 5; y < 15; ++y)
        for (uint32_t x = 10; x < 30; ++x)
          for (int c = 0; c < 3; ++c) frame[(size_t(y) * w + x) * 4 + c] = uint8_t(200 - x);
    }
    rgba.insert(rgba.end(), frame.begin(), frame.end());
  }
  const EntryImage e = from_rgba(rgba, w, 3 * fh);
  const std::vector<uint8_t> index = remap(e, grey_palette({60, 90, 120, 150, 180, 210}), 1.0f, fh);
  for (uint32_t y = fh; y < 3 * fh; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const size_t p = size_t(y) * w + x;
      if (e.pixel_entry[p] == e.pixel_entry[p - size_t(fh) * w]) {
        EXPECT_EQ(index[p], index[p - size_t(fh) * w]) << x << "," << y;
      }
    }
  }
  // The changed square itself is mapped near its own colour.
  const size_t inside = size_t(fh + 10) * w + 20;
  // The pixel at (20, 10) of the second frame has grey 200 - 20 = 180, which is itself a palette
  // level.
  EXPECT_NEAR(grey_palette({60, 90, 120, 150, 180, 210})[index[inside]].v[0], e.entry_lab[e.pixel_entry[inside]].v[0],
              0.1);
}

TEST(CompactPalette, DropsUnusedAndMergesEqualColours) {
  PaletteImage image;
  image.palette = {10, 20, 30, 255,  // 0
                   1, 2, 3, 0,       // 1: transparent
                   10, 20, 30, 255,  // 2: same as 0
                   99, 99, 99, 255,  // 3: unused
                   7, 7, 7, 0,       // 4: transparent too
                   50, 60, 70, 128};
  image.index_image = {0, 1, 2, 4, 5, 2, 1, 0};
  std::vector<uint32_t> before;
  for (uint8_t i : image.index_image) {
    const uint8_t* e = &image.palette[i * 4];
    // Transparent entries all count as 0, whatever colour they carry, because the compaction may
    // merge them.
    before.push_back(e[3] ? uint32_t(e[0]) << 24 | uint32_t(e[1]) << 16 | uint32_t(e[2]) << 8 | e[3] : 0);
  }
  compact_palette(image);
  ASSERT_EQ(image.palette.size(), 3u * 4);
  // Entry 2 folds into 0 and entry 4 into 1, so the indices should become 0, 1, 0, 1, 2, 0, 1, 0.
  // The shared transparent entry has its colour cleared to zero.
  EXPECT_EQ(image.palette, (std::vector<uint8_t>{10, 20, 30, 255, 0, 0, 0, 0, 50, 60, 70, 128}));
  for (size_t p = 0; p < before.size(); ++p) {
    const uint8_t* e = &image.palette[image.index_image[p] * 4];
    EXPECT_EQ(uint32_t(e[0]) << 24 | uint32_t(e[1]) << 16 | uint32_t(e[2]) << 8 | e[3], before[p]) << "pixel " << p;
  }
}

TEST(EncodePaletteImage, DecodesToThePaletteColoursInEveryLayout) {
  // A dithered-looking pattern of 200 colours on a smooth base, so that both layouts are real
  // candidates; with stored blocks, and without.
  const uint32_t w = 96, h = 64;
  PaletteImage image;
  for (int k = 0; k < 200; ++k) {
    const uint8_t a = k == 0 ? 0 : 255;
    image.palette.insert(image.palette.end(), {uint8_t(k), uint8_t(255 - k), uint8_t(k * 7), a});
  }
  // The sum is at most 95 + 63 + 2 = 160, so the index fits a byte and stays inside the palette.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) image.index_image.push_back(uint8_t((x + y + ((x * y) % 3)) % 200));
  for (bool stored : {false, true}) {
    Options o;
    init_options(o, 1);
    Job job;
    init_job(job, o, 1u << 30);
    job.width = w;
    job.height = h;
    job.pixel_count = w * h;
    // The encoder takes the image by non-const reference, so it gets a copy and the original
    // remains the reference for both runs.
    PaletteImage copy = image;
    std::vector<uint8_t> png;
    ASSERT_EQ(encode_palette_image(png, copy, stored, job), 0u);
    testsupport::Image decoded;
    ASSERT_TRUE(testsupport::decode_png(png, decoded));
    ASSERT_EQ(decoded.rgba.size(), size_t(w) * h * 4);
    for (size_t p = 0; p < size_t(w) * h; ++p) {
      const uint8_t* e = &image.palette[image.index_image[p] * 4];
      // Under alpha 0 the colour is invisible and may differ after encoding, so just the alpha is
      // compared.
      if (e[3] == 0) {
        EXPECT_EQ(decoded.rgba[p * 4 + 3], 0) << "pixel " << p;
        continue;
      }
      for (int c = 0; c < 4; ++c) ASSERT_EQ(decoded.rgba[p * 4 + c], e[c]) << "pixel " << p << " stored " << stored;
    }
  }
}

}  // namespace
