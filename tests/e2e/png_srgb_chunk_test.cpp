// A kept ICC profile that is plain sRGB is written as the 13-byte sRGB chunk; any other profile
// stays byte for byte, and "-strip" drops both.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "support/icc_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

// Builds PNGs in memory around one generated picture, runs the trimvex binary on them and inspects
// the chunks and pixels that come back. colour_image supplies the picture without an sRGB chunk,
// with_chunk adds the colour statement under test, and optimise carries the bytes through a
// temporary file. The results are examined both by walking the raw chunks and by asking libpng
// what it reads. Each test asserts that the output shrank, since a file left alone would say
// nothing about how its chunks are treated.
constexpr uint32_t kSide = 64;

// Colour blocks with a ramp, 8-bit RGB.
std::vector<uint8_t> colour_image() {
  std::vector<uint8_t> px;
  // The values stay within a byte: x * 4 ends at 252 and y * 3 at 189. Green alternates in 8-pixel
  // squares, so pixel (8, 0) is (32, 200, 0).
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x)
      px.insert(px.end(), {uint8_t(x * 4), uint8_t((x / 8 + y / 8) % 2 ? 200 : 30), uint8_t(y * 3)});
  std::vector<uint8_t> png = encode_png(kSide, kSide, 3, px);
  remove_chunks(png, "sRGB");  // the fixture writer adds one; each case sets its own statement
  return png;
}

std::vector<uint8_t> with_chunk(std::vector<uint8_t> png, const std::vector<uint8_t>& chunk) {
  insert_chunk_before(png, "IDAT", chunk);
  return png;
}

// A read cursor over a borrowed buffer; both must outlive the libpng calls that read through them.
struct MemoryReader {
  const std::vector<uint8_t>* bytes;
  size_t pos;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t size) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // png_error does not return but jumps to the setjmp in libpng_srgb_intent, so the copy below
  // never runs past the buffer.
  if (r->pos + size > r->bytes->size()) png_error(png, "read past the end");
  std::memcpy(out, r->bytes->data() + r->pos, size);
  r->pos += size;
}

// The rendering intent libpng reads from the sRGB chunk; -1 without one, -2 when libpng refuses.
int libpng_srgb_intent(const std::vector<uint8_t>* bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return -2;
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 at first; a later libpng error lands here again with a non-zero value and
  // takes the cleanup path.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return -2;
  }
  MemoryReader reader{bytes, 0};
  png_set_read_fn(png, &reader, read_from_memory);
  // Reads up to the first IDAT, so an sRGB chunk placed after the image data would not count.
  png_read_info(png, info);
  int intent = -1;
  if (!png_get_sRGB(png, info, &intent)) intent = -1;
  png_destroy_read_struct(&png, &info, nullptr);
  return intent;
}

// The complete first chunk of a type; empty when there is none.
std::vector<uint8_t> first_chunk(const std::vector<uint8_t>& png, const std::string& type) {
  // Starts behind the 8-byte signature. A chunk takes 12 bytes besides its data (length, type,
  // CRC), so the 13-byte IHDR at 8 leads to the next chunk at 33.
  for (size_t pos = 8; pos + 12 <= png.size();) {
    const size_t length = (size_t(png[pos]) << 24) | (size_t(png[pos + 1]) << 16) | (size_t(png[pos + 2]) << 8) | png[pos + 3];
    if (pos + 12 + length > png.size()) break;
    if (std::string(png.begin() + pos + 4, png.begin() + pos + 8) == type)
      return std::vector<uint8_t>(png.begin() + pos, png.begin() + pos + 12 + length);
    pos += 12 + length;
  }
  return {};
}

std::vector<uint8_t> optimise(const std::vector<uint8_t>& input, const std::vector<std::string>& switches) {
  TempDir dir;
  const std::string path = dir.file("in.png");
  write_bytes(path, input);
  std::vector<std::string> args = switches;
  args.push_back(path);
  // The tool rewrites the file in place, hence the result is read from the same path.
  EXPECT_EQ(run_trimvex(args).exit_code, 0);
  return read_bytes(path);
}

size_t count(const std::vector<std::string>& types, const char* type) { return size_t(std::count(types.begin(), types.end(), type)); }

// A failed ASSERT leaves only this helper; the calling test carries on.
void expect_same_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  Image x, y;
  ASSERT_TRUE(decode_png(a, x));
  ASSERT_TRUE(decode_png(b, y));
  EXPECT_TRUE(same_visible_pixels(x, y));
}

TEST(SrgbChunk, SrgbProfileBecomesTheSrgbChunk) {
  const std::vector<uint8_t> input = with_chunk(colour_image(), profile_iccp_chunk("sRGB", srgb_profile()));
  for (const char* level : {"-png-s0", "-png-s4"}) {
    SCOPED_TRACE(level);
    const std::vector<uint8_t> out = optimise(input, {"-lossless", level});
    ASSERT_LT(out.size(), input.size());
    const std::vector<std::string> types = chunk_types(out);
    EXPECT_EQ(count(types, "iCCP"), 0u);
    ASSERT_EQ(count(types, "sRGB"), 1u);
    // Index 0 is IHDR, so the chunk has to follow the header directly.
    EXPECT_EQ(types[1], "sRGB");
    EXPECT_EQ(libpng_srgb_intent(&out), 0);
    EXPECT_TRUE(libpng_iccp_profile(out).empty());
    expect_same_pixels(input, out);
  }
}

TEST(SrgbChunk, OtherProfileStaysByteForByte) {
  const std::vector<uint8_t> iccp = profile_iccp_chunk("wide", wide_gamut_rgb_profile());
  const std::vector<uint8_t> input = with_chunk(colour_image(), iccp);
  const std::vector<uint8_t> out = optimise(input, {"-lossless"});
  ASSERT_LT(out.size(), input.size());
  // Compares the complete chunk, so even recompressing an unchanged profile would fail.
  EXPECT_EQ(first_chunk(out, "iCCP"), iccp);
  EXPECT_EQ(count(chunk_types(out), "sRGB"), 0u);
  expect_same_pixels(input, out);
}

TEST(SrgbChunk, StripDropsProfileAndChunk) {
  const std::vector<uint8_t> input = with_chunk(colour_image(), profile_iccp_chunk("sRGB", srgb_profile()));
  const std::vector<uint8_t> out = optimise(input, {"-lossless", "-strip"});
  ASSERT_LT(out.size(), input.size());
  const std::vector<std::string> types = chunk_types(out);
  EXPECT_EQ(count(types, "iCCP"), 0u);
  EXPECT_EQ(count(types, "sRGB"), 0u);
}

// The chunk a plain sRGB profile becomes is colour information the default keeps, so a second
// default run finds nothing more to drop (a pre-commit hook settles in one pass); only "-strip"
// drops an input's sRGB chunk.
TEST(SrgbChunk, DefaultKeepsTheChunkSoASecondRunChangesNothing) {
  const std::vector<uint8_t> input = with_chunk(colour_image(), profile_iccp_chunk("sRGB", srgb_profile()));
  const std::vector<uint8_t> once = optimise(input, {"-lossless"});
  ASSERT_LT(once.size(), input.size());
  ASSERT_EQ(count(chunk_types(once), "sRGB"), 1u);
  EXPECT_EQ(optimise(once, {"-lossless"}), once);

  const std::vector<uint8_t> chunk_only = with_chunk(colour_image(), png_chunk("sRGB", {1}));
  const std::vector<uint8_t> kept = optimise(chunk_only, {"-lossless"});
  EXPECT_EQ(libpng_srgb_intent(&kept), 1);
  const std::vector<uint8_t> stripped = optimise(chunk_only, {"-lossless", "-strip"});
  EXPECT_EQ(libpng_srgb_intent(&stripped), -1);
  expect_same_pixels(chunk_only, kept);
}

// A file that states sRGB twice (profile and chunk) keeps one statement under "-nostrip".
TEST(SrgbChunk, NostripKeepsOneSrgbChunk) {
  std::vector<uint8_t> input = with_chunk(colour_image(), profile_iccp_chunk("sRGB", srgb_profile()));
  insert_chunk_before(input, "IDAT", png_chunk("sRGB", {0}));
  const std::vector<uint8_t> out = optimise(input, {"-lossless", "-nostrip"});
  ASSERT_LT(out.size(), input.size());
  const std::vector<std::string> types = chunk_types(out);
  EXPECT_EQ(count(types, "iCCP"), 0u);
  // Two would mean that the chunk made from the profile was written beside the one already there.
  EXPECT_EQ(count(types, "sRGB"), 1u);
  EXPECT_EQ(libpng_srgb_intent(&out), 0);
}

// The corpus file that carries the 3,144-byte IEC 61966-2.1 profile (relative colorimetric).
TEST(SrgbChunk, CorpusProfileBecomesTheChunk) {
  const std::vector<uint8_t> input = read_bytes(corpus_path("bench/png/etr-terrain.png"));
  // Without a profile in the input, the checks below would prove no conversion.
  ASSERT_FALSE(libpng_iccp_profile(input).empty());
  const std::vector<uint8_t> out = optimise(input, {"-lossless"});
  ASSERT_LT(out.size() + 2500, input.size()) << "the profile's bytes are gone";
  EXPECT_EQ(count(chunk_types(out), "iCCP"), 0u);
  // The intent has to come from the profile: the generated sRGB profile above gives 0, this one 1.
  EXPECT_EQ(libpng_srgb_intent(&out), 1);
  expect_same_pixels(input, out);
}

}  // namespace
