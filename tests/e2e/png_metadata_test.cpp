// Which ancillary chunks survive a rewrite, and where they land.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/icc_support.h"
#include "support/test_support.h"

using namespace testsupport;
using Types = std::vector<std::string>;

namespace {

// Two colours stored as 8-bit RGBA: any re-encoding is much smaller, so the file is rewritten.
std::vector<uint8_t> two_colour_rgba(bool grey = false) {
  std::vector<uint8_t> px;
  for (int i = 0; i < 64 * 64; ++i) {
    const bool dark = (i / 7 + i / 64) % 2 != 0;
    if (grey) {
      const uint8_t v = dark ? 30 : 220;
      px.insert(px.end(), {v, v, v, 255});
    } else {
      px.insert(px.end(), {uint8_t(dark ? 20 : 250), uint8_t(dark ? 90 : 10), 40, 255});
    }
  }
  return encode_png(64, 64, 4, px);
}

std::vector<uint8_t> two_colour_palette() {
  std::vector<uint8_t> idx;
  // Large enough that the rewrite always beats the 8-bit input, however the search settles.
  for (int i = 0; i < 256 * 256; ++i) idx.push_back(uint8_t((i / 5 + i / 256) % 2));
  return encode_palette_png(256, 256, {10, 20, 30, 255, 200, 100, 0, 255}, idx);
}

std::vector<uint8_t> iccp_chunk_with(const std::vector<uint8_t>& profile) {
  uLongf size = compressBound(uLong(profile.size()));
  std::vector<uint8_t> packed(size);
  compress(packed.data(), &size, profile.data(), uLong(profile.size()));
  packed.resize(size);
  std::vector<uint8_t> data = {'p', 'r', 'o', 'f', 0, 0};
  data.insert(data.end(), packed.begin(), packed.end());
  return png_chunk("iCCP", data);
}

// A profile no colour engine accepts.
std::vector<uint8_t> iccp_chunk() {
  std::vector<uint8_t> profile(300);
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = uint8_t(i * 13);
  return iccp_chunk_with(profile);
}

const std::vector<uint8_t> kText = png_chunk("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'});
const std::vector<uint8_t> kGama = png_chunk("gAMA", {0, 0, 0xB1, 0x8F});
const std::vector<uint8_t> kNptc = png_chunk("npTc", {1, 2, 3, 4});

// Runs the binary on the file and returns the chunk types of the result (of the input when it was
// left alone, which the test then sees as unchanged).
Types run_on(const std::vector<uint8_t>& png, const std::vector<std::string>& switches, bool* rewritten) {
  TempDir dir;
  const std::string path = dir.file("m.png");
  write_bytes(path, png);
  std::vector<std::string> args = switches;
  args.push_back("-png-s0");
  args.push_back(path);
  const RunResult r = run_trimvex(args);
  EXPECT_EQ(r.exit_code, 0);
  const auto after = read_bytes(path);
  *rewritten = after != png;
  if (*rewritten) {
    Image a, b;
    EXPECT_TRUE(decode_png(png, a) && decode_png(after, b) && same_visible_pixels(a, b));
  }
  return chunk_types(after);
}

bool has(const Types& t, const std::string& type) { return std::find(t.begin(), t.end(), type) != t.end(); }
size_t index_of(const Types& t, const std::string& type) {
  return size_t(std::find(t.begin(), t.end(), type) - t.begin());
}

TEST(PngMetadata, TextDroppedByDefaultKeptInItsSlotUnderNostrip) {
  auto png = two_colour_rgba();
  insert_chunk_before(png, "IDAT", kText);
  bool rewritten = false;
  Types by_default = run_on(png, {}, &rewritten);
  ASSERT_TRUE(rewritten);
  EXPECT_FALSE(has(by_default, "tEXt"));
  Types kept = run_on(png, {"-nostrip"}, &rewritten);
  ASSERT_TRUE(rewritten);
  ASSERT_TRUE(has(kept, "tEXt"));
  // It followed the header in the input, so it lands before the palette or the image data.
  EXPECT_EQ(index_of(kept, "tEXt"), 1u);
  Types stripped = run_on(png, {"-strip"}, &rewritten);
  EXPECT_FALSE(has(stripped, "tEXt"));
}

TEST(PngMetadata, GamaBeforePaletteMovesAfterTheNewPalette) {
  auto png = two_colour_palette();
  insert_chunk_before(png, "PLTE", kGama);
  ASSERT_LT(index_of(chunk_types(png), "gAMA"), index_of(chunk_types(png), "PLTE"));
  bool rewritten = false;
  Types out = run_on(png, {"-nostrip"}, &rewritten);
  ASSERT_TRUE(rewritten);
  ASSERT_TRUE(has(out, "gAMA"));
  ASSERT_TRUE(has(out, "PLTE"));
  EXPECT_GT(index_of(out, "gAMA"), index_of(out, "PLTE"));
  EXPECT_LT(index_of(out, "gAMA"), index_of(out, "IDAT"));
}

TEST(PngMetadata, IccProfilePolicy) {
  auto png = two_colour_rgba();
  insert_chunk_before(png, "IDAT", iccp_chunk());
  bool rewritten = false;
  Types by_default = run_on(png, {}, &rewritten);
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(index_of(by_default, "iCCP"), 1u);
  EXPECT_FALSE(has(run_on(png, {"-strip"}, &rewritten), "iCCP"));
  EXPECT_TRUE(rewritten);

  // A grey image needs no conversion: "-srgb" just drops its profile.
  auto grey = two_colour_rgba(true);
  insert_chunk_before(grey, "IDAT", iccp_chunk());
  EXPECT_FALSE(has(run_on(grey, {"-srgb"}, &rewritten), "iCCP"));
  EXPECT_TRUE(rewritten);
  // A colour image whose profile cannot be used keeps its pixels and its profile.
  Types colour = run_on(png, {"-srgb"}, &rewritten);
  EXPECT_TRUE(has(colour, "iCCP"));
}

// The suite's file whose profile stream has no Adler-32 (libpng reads the file and ignores the
// profile): the profile is carried as it stands by default and dropped under "-strip".
TEST(PngMetadata, ProfileWithoutChecksumCarriedOrDropped) {
  TempDir dir;
  const std::string source = corpus_path("png/suite/broken_iccp.png");
  const std::vector<uint8_t> original = read_bytes(source);
  const std::vector<uint8_t> profile_chunk = chunk_bytes(original, "iCCP");
  ASSERT_FALSE(profile_chunk.empty());
  for (const bool strip : {false, true}) {
    const std::string path = copy_corpus_file("png/suite/broken_iccp.png", dir.path(), strip ? "stripped.png" : "kept.png");
    std::vector<std::string> args;
    if (strip) args.push_back("-strip");
    args.push_back(path);
    ASSERT_EQ(run_trimvex(args).exit_code, 0) << strip;
    const std::vector<uint8_t> after = read_bytes(path);
    EXPECT_LT(after.size(), original.size()) << strip;
    Image a, b;
    ASSERT_TRUE(decode_png(original, a) && decode_png(after, b)) << strip;
    EXPECT_TRUE(same_visible_pixels(a, b)) << strip;
    EXPECT_EQ(chunk_bytes(after, "iCCP"), strip ? std::vector<uint8_t>{} : profile_chunk) << strip;
  }
}

TEST(PngMetadata, SrgbConvertsColourPixelsAndDropsTheProfile) {
  auto png = two_colour_rgba();
  // The fixture writer adds an sRGB chunk; a file may carry only one colour-space statement.
  remove_chunks(png, "sRGB");
  insert_chunk_before(png, "IDAT", iccp_chunk_with(wide_gamut_rgb_profile()));
  TempDir dir;
  const std::string path = dir.file("wide.png");
  write_bytes(path, png);
  ASSERT_EQ(run_trimvex({"-srgb", "-png-s0", path}).exit_code, 0);
  const auto after = read_bytes(path);
  EXPECT_FALSE(has(chunk_types(after), "iCCP"));
  Image before_img, after_img;
  ASSERT_TRUE(decode_png(png, before_img) && decode_png(after, after_img));
  ASSERT_EQ(before_img.rgba.size(), after_img.rgba.size());
  EXPECT_NE(before_img.rgba, after_img.rgba);  // wide-gamut colours move in sRGB
  for (size_t i = 3; i < before_img.rgba.size(); i += 4) ASSERT_EQ(before_img.rgba[i], after_img.rgba[i]);
}

TEST(PngMetadata, NptcKeptOnlyWithProfileOrNostrip) {
  auto plain = two_colour_rgba();
  insert_chunk_before(plain, "IDAT", kNptc);
  auto profiled = two_colour_rgba();
  insert_chunk_before(profiled, "IDAT", iccp_chunk());
  insert_chunk_before(profiled, "IDAT", kNptc);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* png;
    std::vector<std::string> switches;
    bool kept;
  } cases[] = {
      {"no profile", &plain, {}, false},
      {"no profile, -nostrip", &plain, {"-nostrip"}, true},
      {"profile", &profiled, {}, true},
      {"profile, -strip", &profiled, {"-strip"}, false},
  };
  for (const auto& c : cases) {
    bool rewritten = false;
    Types out = run_on(*c.png, c.switches, &rewritten);
    EXPECT_TRUE(rewritten) << c.name;
    EXPECT_EQ(has(out, "npTc"), c.kept) << c.name;
  }
}

}  // namespace
