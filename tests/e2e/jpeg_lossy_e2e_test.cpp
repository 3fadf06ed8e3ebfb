/*
 * Runs the trimvex binary on JPEGs that are either encoded here or copied from the corpus, then
 * reads the results back with libjpeg-level helpers. Quantisation tables and coefficient blocks
 * tell a lossy re-encode from a lossless rewrite, APP markers show which metadata survived, and
 * decoded pixels confirm size and colour. The preview tests point LOCALAPPDATA at a temporary
 * folder and read the preview files from there. Each test works in its own temporary folder,
 * because the program rewrites files in place.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/icc_support.h"
#include "support/jpeg_support.h"
#include "support/test_support.h"

namespace {

using testsupport::TempDir;

bool decodes(const std::vector<uint8_t>& jpeg, testsupport::Image& img) { return testsupport::decode_jpeg(jpeg, img); }

// A textured colour picture written by libjpeg at the given quality, with the given segments.
std::vector<uint8_t> fixture(uint32_t w, uint32_t h, int quality, std::vector<testsupport::JpegSegment> segments = {}) {
  testsupport::JpegFixture f;
  f.width = w;
  f.height = h;
  f.quality = quality;
  // The cast widens the product before it is multiplied out, so large pictures do not overflow 32
  // bits.
  f.samples.resize(size_t(w) * h * 3);
  // A fixed seed with wrapping unsigned arithmetic gives the same samples for the same arguments,
  // so a test can call this twice and compare the results.
  uint32_t seed = 7;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      uint8_t* p = &f.samples[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(30 + (seed >> 28));  // never strongly red: no red-edge rule applies
      // Noise comes from the generator's high bits, since the low bits of such a generator repeat
      // after short periods. Red stays within 30 to 45. Green is twice the row plus 0 to 7, at
      // most 133 in row 63, and wraps past 255 in taller pictures, which only adds texture.
      p[1] = uint8_t(y * 2 + ((seed >> 24) & 7));
      p[2] = uint8_t((x + y) & 0xFF);
    }
  f.segments = std::move(segments);
  return testsupport::encode_jpeg(f);
}

// Quantisation table of the first component, which is luma in a YCbCr file. A stream that cannot
// be read gives an empty table.
std::vector<uint16_t> luma_table(const std::vector<uint8_t>& jpeg) {
  testsupport::JpegCoefficients c;
  if (!testsupport::read_jpeg_coefficients(jpeg, c) || c.components.empty()) return {};
  return c.components[0].quant;
}

// Markers are kept in the order the segments are listed, so comparing with an expected list checks
// order as well as presence.
std::vector<unsigned> markers(const std::vector<uint8_t>& jpeg) {
  std::vector<unsigned> out;
  for (const auto& s : testsupport::jpeg_app_segments(jpeg)) out.push_back(s.marker);
  return out;
}

// One run over the folder handles all copies; copies and originals are filled in step, so index i
// names the same picture in both.
TEST(JpegLossyEndToEnd, DefaultRunOverTheCorpus) {
  TempDir dir;
  std::vector<std::string> copies, originals;
  for (const char* folder : {"jpeg/photo", "jpeg/edge", "jpeg/orientation"})
    for (const std::string& path : testsupport::corpus_files(folder)) {
      const std::string name = path.substr(path.rfind('/') + 1);
      // The folder's last part becomes a prefix, "jpeg/photo" plus "flower.jpg" giving
      // "photo_flower.jpg". Files of the same name from different folders would otherwise
      // overwrite each other in the single target folder.
      copies.push_back(testsupport::copy_corpus_file(std::string(folder) + "/" + name, dir.path(),
                                                     std::string(folder).substr(5) + "_" + name));
      originals.push_back(path);
    }
  testsupport::run_trimvex({dir.path()});
  for (size_t i = 0; i < copies.size(); ++i) {
    const auto before = testsupport::read_bytes(testsupport::corpus_path(originals[i]));
    const auto after = testsupport::read_bytes(copies[i]);
    testsupport::JpegCoefficients a, b;
    if (!testsupport::read_jpeg_coefficients(before, a)) {
      EXPECT_EQ(after, before) << copies[i];  // what libjpeg cannot read stays as it is
      continue;
    }
    ASSERT_TRUE(testsupport::read_jpeg_coefficients(after, b)) << copies[i];
    EXPECT_EQ(b.width, a.width) << copies[i];
    EXPECT_EQ(b.height, a.height) << copies[i];
    testsupport::Image pixels;
    // Four-component files are checked through their coefficients and dimensions alone, without a
    // pixel decode.
    if (a.components.size() != 4) {
      EXPECT_TRUE(decodes(after, pixels)) << copies[i];
    }
    // Either nothing was written or the file shrank: different bytes of equal size count as a
    // failure.
    EXPECT_TRUE(after == before || after.size() < before.size()) << copies[i];
  }
}

TEST(JpegLossyEndToEnd, QualityBelowTargetTakesTheLosslessPath) {
  TempDir dir;
  const auto input = fixture(96, 64, 75);
  testsupport::write_bytes(dir.file("q75.jpg"), input);
  testsupport::run_trimvex({dir.file("q75.jpg")});
  // Re-encoding at another quality would write other quantisation steps, so an unchanged luma
  // table shows that the coefficients were not requantised.
  EXPECT_EQ(luma_table(testsupport::read_bytes(dir.file("q75.jpg"))), luma_table(input));
}

TEST(JpegLossyEndToEnd, HighQualityIsReencodedWithTheTargetTables) {
  TempDir dir;
  const auto input = fixture(96, 64, 97);
  testsupport::write_bytes(dir.file("q97.jpg"), input);
  // This file is not passed to the program. It holds the same picture at quality 90 and serves as
  // the source of the expected chroma table.
  testsupport::write_bytes(dir.file("ref.jpg"), fixture(96, 64, 90));
  testsupport::run_trimvex({dir.file("q97.jpg")});
  const auto out = testsupport::read_bytes(dir.file("q97.jpg"));
  EXPECT_LT(out.size(), input.size());
  // The chroma steps are the standard ones of quality 90 (the luma table has the engine's shape).
  testsupport::JpegCoefficients ours, ref;
  ASSERT_TRUE(testsupport::read_jpeg_coefficients(out, ours));
  ASSERT_TRUE(testsupport::read_jpeg_coefficients(testsupport::read_bytes(dir.file("ref.jpg")), ref));
  EXPECT_EQ(ours.components[1].quant, ref.components[1].quant);
  EXPECT_NE(luma_table(out), luma_table(input));
}

struct MetadataCase {
  const char* name;
  std::vector<std::string> switches;
  std::vector<unsigned> expected_markers;
  // True when orientation 6 is applied to the pixels, which turns the 96 x 64 fixture into a
  // picture 64 wide.
  bool swapped;
};

TEST(JpegLossyEndToEnd, MetadataAndOrientationByStripLevel) {
  const testsupport::JpegSegment jfif{0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}};
  const testsupport::JpegSegment app13{0xED, {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p'}};
  const testsupport::JpegSegment exif6{0xE1, testsupport::exif_with_orientation(6)};
  const MetadataCase cases[] = {
      {"default keeps Exif 6 and the APP13 after it", {}, {0xED, 0xE1}, false},
      {"nostrip drops the leading JFIF", {"-nostrip"}, {0xED, 0xE1}, false},
      {"rotate applies the orientation and drops Exif", {"-rotate"}, {}, true},
      {"strip writes no APP segment", {"-strip"}, {}, false},
  };
  for (const MetadataCase& c : cases) {
    TempDir dir;
    // The input order is JFIF, Exif, APP13, while the expected lists put APP13 (0xED) ahead of
    // Exif (0xE1), so the comparison also pins the order of writing.
    testsupport::write_bytes(dir.file("m.jpg"), fixture(96, 64, 97, {jfif, exif6, app13}));
    std::vector<std::string> args = c.switches;
    args.push_back(dir.file("m.jpg"));
    testsupport::run_trimvex(args);
    const auto out = testsupport::read_bytes(dir.file("m.jpg"));
    // raw segments precede the Exif one in the output
    EXPECT_EQ(markers(out), c.expected_markers) << c.name;
    testsupport::Image img;
    ASSERT_TRUE(decodes(out, img)) << c.name;
    EXPECT_EQ(img.width, c.swapped ? 64u : 96u) << c.name;
  }
}

TEST(JpegLossyEndToEnd, CmykWithProfileUnderSrgbBecomesRgbWithoutProfile) {
  TempDir dir;
  // The corpus's Adobe CMYK file has no profile of its own; it gets a CMYK one.
  const std::string path = dir.file("cmyk.jpg");
  testsupport::write_bytes(path, testsupport::embed_icc_profile(
                                     testsupport::read_bytes(testsupport::corpus_path("jpeg/edge/pil_sample_cmyk.jpg")),
                                     testsupport::plain_cmyk_profile()));
  testsupport::run_trimvex({"-srgb", path});
  const auto out = testsupport::read_bytes(path);
  testsupport::JpegCoefficients c;
  ASSERT_TRUE(testsupport::read_jpeg_coefficients(out, c));
  EXPECT_EQ(c.components.size(), 3u);
  // ICC profiles in a JPEG travel in APP2 segments, marker 0xE2. Once the pixels are
  // three-component, a leftover CMYK profile would describe the wrong colour space.
  for (unsigned m : markers(out)) EXPECT_NE(m, 0xE2u);
  testsupport::Image img;
  ASSERT_TRUE(decodes(out, img));
  EXPECT_EQ(img.width, 100u);
}

TEST(JpegLossyEndToEnd, ResizeDecodesScaledAndShrinks) {
  TempDir dir;
  const std::string path = testsupport::copy_corpus_file("jpeg/photo/sugarshack.jpg", dir.path());
  // The file holds a second picture after its image; without "-drop-trailing" it is left alone.
  testsupport::run_trimvex({"-resize=100", "-drop-trailing", path});
  testsupport::Image img;
  ASSERT_TRUE(decodes(testsupport::read_bytes(path), img));
  // The longer side takes the requested 100 and the shorter one follows the aspect ratio, here 75.
  EXPECT_EQ(img.width, 100u);
  EXPECT_EQ(img.height, 75u);
}

TEST(JpegLossyEndToEnd, PreviewLeavesTheFileAndWritesBothPreviews) {
  TempDir dir, appdata;
  const auto input = fixture(96, 64, 97);
  testsupport::write_bytes(dir.file("p.jpg"), input);
  // Three bytes are no valid PNG, so the decode below can succeed only if the run replaced this
  // file.
  testsupport::write_bytes(appdata.file("temp-view.png"), {1, 2, 3});  // from an earlier run
  testsupport::run_trimvex({"-preview", dir.file("p.jpg")}, {{"LOCALAPPDATA", appdata.path()}});
  EXPECT_EQ(testsupport::read_bytes(dir.file("p.jpg")), input);
  testsupport::Image result, view;
  ASSERT_TRUE(decodes(testsupport::read_bytes(appdata.file("temp-result-jpg.jpg")), result));
  ASSERT_TRUE(testsupport::decode_png_file(appdata.file("temp-view.png"), view));
  EXPECT_EQ(view.width, 96u);
  EXPECT_EQ(view.height, 64u);
  // The view has to show the re-encoded result, losses included, and not the untouched input.
  EXPECT_TRUE(testsupport::same_visible_pixels(view, result));
}

TEST(JpegLossyEndToEnd, PreviewOfTheOriginalCmykShowsThePicture) {
  TempDir dir, appdata;
  const std::string path = testsupport::copy_corpus_file("jpeg/edge/pil_sample_cmyk.jpg", dir.path());
  testsupport::run_trimvex({"-preview-original", path}, {{"LOCALAPPDATA", appdata.path()}});
  testsupport::Image view, rgb;
  ASSERT_TRUE(testsupport::decode_png_file(appdata.file("temp-view.png"), view));
  // The corpus holds the same picture as an RGB JPEG: the preview shows about the same colours.
  ASSERT_TRUE(decodes(testsupport::read_bytes(testsupport::corpus_path("jpeg/edge/pil_sample_rgb.jpg")), rgb));
  ASSERT_EQ(view.width, rgb.width);
  ASSERT_EQ(view.height, rgb.height);
  // Sums the absolute differences of the three colour channels; alpha is checked separately.
  // Dividing the byte count by 4 and multiplying by 3 gives the number of colour samples, so 400
  // bytes are 100 pixels and 300 samples. An average leaves room for the two files' different
  // conversions and compression, where a per-pixel limit would not.
  double diff = 0;
  for (size_t i = 0; i < view.rgba.size(); i += 4) {
    for (int c = 0; c < 3; ++c) diff += std::abs(int(view.rgba[i + c]) - int(rgb.rgba[i + c]));
    EXPECT_EQ(view.rgba[i + 3], 255);
  }
  EXPECT_LT(diff / (view.rgba.size() / 4 * 3), 32.0);  // a blank or inverted picture is far off
}

TEST(JpegLossyEndToEnd, LevelTwoFollowsWithALosslessProgressivePass) {
  // A natural picture, where the progressive rewrite of level 2 beats the sequential one.
  testsupport::Image kodak;
  ASSERT_TRUE(testsupport::decode_png_file(testsupport::corpus_path("png/real/kodim23.png"), kodak));
  testsupport::JpegFixture f;
  f.width = kodak.width;
  f.height = kodak.height;
  f.quality = 95;
  // Copies three of every four bytes to drop alpha. The end pointer is the pixel's own alpha byte,
  // so it stays inside the buffer even for the last pixel.
  for (size_t i = 0; i < kodak.rgba.size(); i += 4) f.samples.insert(f.samples.end(), &kodak.rgba[i], &kodak.rgba[i + 3]);
  const auto input = testsupport::encode_jpeg(f);
  TempDir dir;
  // The same bytes go under two names and through separate runs, so the level is the one
  // difference between the outputs.
  testsupport::write_bytes(dir.file("s1.jpg"), input);
  testsupport::write_bytes(dir.file("s2.jpg"), input);
  testsupport::run_trimvex({"-jpg-s1", dir.file("s1.jpg")});
  testsupport::run_trimvex({"-jpg-s2", dir.file("s2.jpg")});
  const auto s1 = testsupport::read_bytes(dir.file("s1.jpg")), s2 = testsupport::read_bytes(dir.file("s2.jpg"));
  testsupport::JpegCoefficients c1, c2;
  ASSERT_TRUE(testsupport::read_jpeg_coefficients(s1, c1));
  ASSERT_TRUE(testsupport::read_jpeg_coefficients(s2, c2));
  EXPECT_FALSE(c1.progressive);
  EXPECT_TRUE(c2.progressive);
  EXPECT_LT(s2.size(), s1.size());
  // Equal blocks mean both levels made the same lossy choice for the first component and differ
  // there in how the coefficients are stored.
  EXPECT_EQ(c2.components[0].blocks, c1.components[0].blocks);  // the follow-up pass is lossless
}

}  // namespace

namespace {

// Both runs write the same temp-view.png, so the first preview has to be checked before the second
// run replaces it. Halving twice takes 2000 x 1000 to 500 x 250.
TEST(JpegLossyEndToEnd, PreviewOfTheOriginalFollowsTheResizeAndShowsGreyAsGrey) {
  TempDir dir, appdata;
  testsupport::write_bytes(dir.file("wide.jpg"), fixture(2000, 1000, 90));
  testsupport::run_trimvex({"-preview-original", "-resize=500", dir.file("wide.jpg")}, {{"LOCALAPPDATA", appdata.path()}});
  testsupport::Image view;
  ASSERT_TRUE(testsupport::decode_png_file(appdata.file("temp-view.png"), view));
  EXPECT_EQ(view.width, 500u);
  EXPECT_EQ(view.height, 250u);

  const std::string grey = testsupport::copy_corpus_file("jpeg/edge/hopper_gray.jpg", dir.path());
  testsupport::run_trimvex({"-preview-original", grey}, {{"LOCALAPPDATA", appdata.path()}});
  ASSERT_TRUE(testsupport::decode_png_file(appdata.file("temp-view.png"), view));
  // Also shows that the file is new: a preview left from the first run would still be 500 wide.
  EXPECT_EQ(view.width, 128u);
  for (size_t i = 0; i < view.rgba.size(); i += 4) {
    // A grey picture has equal red, green and blue in each pixel. ASSERT stops at the first
    // mismatch, which avoids one failure message per pixel.
    ASSERT_EQ(view.rgba[i], view.rgba[i + 1]);
    ASSERT_EQ(view.rgba[i + 1], view.rgba[i + 2]);
    ASSERT_EQ(view.rgba[i + 3], 255);
  }
}

}  // namespace
