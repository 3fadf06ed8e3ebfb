#include <gtest/gtest.h>

#include <set>
#include <lodepng.h>
#include <string>
#include <vector>

#include "libs/png_encoder/encoder_entries.h"
#include "libs/png_encoder/palette_order/palette_order.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t load_colour(const Bytes& rgba, size_t i) {
  return uint32_t{rgba[4 * i]} | uint32_t{rgba[4 * i + 1]} << 8 | uint32_t{rgba[4 * i + 2]} << 16 |
         uint32_t{rgba[4 * i + 3]} << 24;
}

// The palette images of the conformance corpus (by file name: colour type 3).
std::vector<std::string> palette_suite_files() {
  std::vector<std::string> files;
  for (const std::string& relative : testsupport::corpus_files("png/suite")) {
    const std::string path = testsupport::corpus_path(relative);
    const std::string name = path.substr(path.find_last_of('/') + 1);
    // PngSuite names end in the colour type and depth, "3p04.png" say.
    if (name.size() < 8 || name.compare(name.size() - 8, 2, "3p") != 0) continue;
    testsupport::Image img;
    if (testsupport::decode_png_file(path, img)) files.push_back(path);
  }
  return files;
}

// Every mode once; the co-occurrence modes take turns over the three refinements and none.
std::vector<PaletteOrderParams> every_mode() {
  static const float kRefinements[] = {0.0f, 22.0f, 23.0f, 24.0f};
  std::vector<PaletteOrderParams> list;
  for (int mode = 0; mode <= kResidualSwapsPaletteMode; ++mode) {
    PaletteOrderParams p{};
    p.palette_mode = mode;
    p.weight_0 = p.weight_1 = p.weight_2 = 1.0f;
    p.weight_3 = mode >= 10 && mode <= 35 ? kRefinements[mode % 4] : 1.0f;
    p.key_mode = mode == 1 ? 2 : 0;
    list.push_back(p);
  }
  return list;
}

// Palette encodes in every mode decode (libpng) to the input: exactly in the reordering modes,
// and up to the colour of fully transparent pixels in the recolouring mode.
TEST(PaletteOrderEncode, EveryModeDecodesToTheInput) {
  const std::vector<std::string> files = palette_suite_files();
  ASSERT_GT(files.size(), 30u);
  size_t reordered = 0, files_seen = 0;
  for (const std::string& file : files) {
    testsupport::Image img;
    ASSERT_TRUE(testsupport::decode_png_file(file, img));
    std::set<Bytes> distinct;
    std::vector<PaletteOrderParams> modes = every_mode();
    // The refinements are checked rule by rule elsewhere; here they run on the smaller palettes
    // only, to keep the time down.
    std::set<uint32_t> colours;
    for (size_t i = 0; i < img.rgba.size() / 4; ++i) colours.insert(load_colour(img.rgba, i));
    if (colours.size() > 64)
      for (PaletteOrderParams& p : modes) p.weight_3 = 1.0f;
    for (size_t m = 0; m < modes.size(); ++m)
      for (unsigned interlace : {0u, 1u}) {
        // Ordering happens before interlacing, so a few modes per file cover the interlaced path.
        if (interlace == 1 && (m + files_seen) % 12 != 0) continue;
        const PaletteOrderParams& params = modes[m];
        EncoderState state;
        state.encoder.zlibsettings.btype = 0;
        state.info_png.interlace_method = interlace;
        Bytes png;
        ASSERT_EQ(encode_pixels(png, img.rgba, img.width, img.height, state, params), 0u) << file;
        testsupport::Image back;
        ASSERT_TRUE(testsupport::decode_png(png, back)) << file;
        const std::string what = file + " mode " + std::to_string(params.palette_mode) +
                                 " interlace " + std::to_string(interlace);
        EXPECT_TRUE(testsupport::same_visible_pixels(img, back)) << what;
        const bool exact = params.palette_mode != 36 && state.chosen_format.colortype == LCT_PALETTE;
        EXPECT_TRUE(!exact || img.rgba == back.rgba) << what;
        if (interlace == 0) distinct.insert(png);
      }
    if (distinct.size() > 1) ++reordered;
    ++files_seen;
  }
  // The modes do reorder: most images come out in more than one form.
  EXPECT_GT(reordered, files.size() / 2);
}

}  // namespace

namespace {

// The PLTE entries of a PNG stream, as RGB triples.
Bytes plte_of(const Bytes& png) {
  size_t pos = 8;
  while (pos + 8 <= png.size()) {
    const size_t len = size_t{png[pos]} << 24 | size_t{png[pos + 1]} << 16 | size_t{png[pos + 2]} << 8 | png[pos + 3];
    if (std::string(png.begin() + pos + 4, png.begin() + pos + 8) == "PLTE")
      return Bytes(png.begin() + pos + 8, png.begin() + pos + 8 + len);
    pos += 12 + len;
  }
  return {};
}

// With the colour choice off, a forced palette given by the caller is ordered too, and the image
// still decodes to its pixels.
TEST(PaletteOrderEncode, ForcedPaletteIsOrderedToo) {
  testsupport::Image img;
  ASSERT_TRUE(testsupport::decode_png_file(testsupport::corpus_path("png/suite/basn3p04.png"), img));
  Bytes palette;
  std::set<uint32_t> seen;
  for (size_t i = 0; i < img.rgba.size() / 4; ++i)
    if (seen.insert(load_colour(img.rgba, i)).second)
      palette.insert(palette.end(), img.rgba.begin() + 4 * i, img.rgba.begin() + 4 * i + 4);
  ASSERT_GT(palette.size() / 4, 3u);
  Bytes given_rgb;
  for (size_t i = 0; i < palette.size(); i += 4) given_rgb.insert(given_rgb.end(), &palette[i], &palette[i + 3]);
  for (int mode : {0, 25}) {
    EncoderState state;
    state.encoder.zlibsettings.btype = 0;
    state.encoder.auto_convert = 0;
    state.encoder.force_palette = 1;
    state.info_png.color.colortype = LCT_PALETTE;
    state.info_png.color.bitdepth = 8;
    for (size_t i = 0; i < palette.size(); i += 4)
      ASSERT_EQ(lodepng_palette_add(&state.info_png.color, palette[i], palette[i + 1], palette[i + 2], palette[i + 3]), 0u);
    PaletteOrderParams params{};
    params.palette_mode = mode;
    Bytes png;
    ASSERT_EQ(encode_pixels(png, img.rgba, img.width, img.height, state, params), 0u) << mode;
    testsupport::Image back;
    ASSERT_TRUE(testsupport::decode_png(png, back)) << mode;
    EXPECT_TRUE(img.rgba == back.rgba) << mode;
    const Bytes written = plte_of(png);
    ASSERT_EQ(written.size(), given_rgb.size()) << mode;
    EXPECT_EQ(written == given_rgb, mode == 0) << mode;
  }
}

}  // namespace
