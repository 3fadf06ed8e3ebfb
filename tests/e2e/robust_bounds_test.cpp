// Hostile files must not make the engine allocate far beyond what their pixels need: image data
// that inflates past the size its header calls for, headers announcing huge images, chunk lengths
// running past the file. Valid files of every layout must still decode.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "libs/png_encoder/encoder_entries.h"
#include "libs/png_encoder/inflate_hook.h"
#include "libs/png_encoder/png_encoder.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

std::vector<uint8_t> zlib_of(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(data.size())));
  uLongf size = static_cast<uLongf>(out.size());
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

std::vector<uint8_t> be32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// A grey 8-bit PNG with the given header size and image data stream.
std::vector<uint8_t> grey_png(uint32_t width, uint32_t height, const std::vector<uint8_t>& idat,
                              uint8_t interlace = 0) {
  std::vector<uint8_t> ihdr = be32(width);
  const std::vector<uint8_t> h = be32(height);
  ihdr.insert(ihdr.end(), h.begin(), h.end());
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, interlace});
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const auto& chunk : {png_chunk("IHDR", ihdr), png_chunk("IDAT", idat), png_chunk("IEND", {})})
    png.insert(png.end(), chunk.begin(), chunk.end());
  return png;
}

unsigned hook(const std::vector<uint8_t>& stream, size_t max_output, size_t* produced) {
  InflateContext ctx;
  ctx.width = 16;
  ctx.height = 16;
  LodePNGDecompressSettings settings;
  lodepng_decompress_settings_init(&settings);
  settings.custom_context = &ctx;
  settings.max_output_size = max_output;
  unsigned char* out = nullptr;
  size_t size = 0;
  const unsigned status = inflate_hook(&out, &size, stream.data(), stream.size(), &settings);
  std::free(out);
  *produced = size;
  return status;
}

TEST(RobustBounds, InflateStopsOneByteBeyondTheBound) {
  size_t produced = 0;
  const std::vector<uint8_t> exact(1000, 7);
  EXPECT_EQ(hook(zlib_of(exact), 1000, &produced), 0u);
  EXPECT_EQ(produced, 1000u);
  EXPECT_EQ(hook(zlib_of(std::vector<uint8_t>(1001, 7)), 1000, &produced), 95u);
  EXPECT_EQ(hook(zlib_of(exact), 0, &produced), 0u) << "no bound given";
}

// A 1 x 1 image whose data inflates to 64 MiB: refused as an inflate failure without holding the
// inflated bytes.
TEST(RobustBounds, DecompressionBombInImageDataIsRefused) {
  const std::vector<uint8_t> bomb = grey_png(1, 1, zlib_of(std::vector<uint8_t>(64u << 20, 0)));
  ASSERT_LT(bomb.size(), 100000u);
  std::vector<uint8_t> pixels;
  EncoderState state;
  unsigned w = 0, h = 0;
  EXPECT_EQ(decode_png(pixels, bomb, state, w, h), 95u);
  EXPECT_TRUE(pixels.empty());

  // The same picture with exactly its two filtered bytes decodes.
  const std::vector<uint8_t> fine = grey_png(1, 1, zlib_of({0, 200}));
  ASSERT_EQ(decode_png(pixels, fine, state, w, h), 0u);
  EXPECT_EQ(pixels, (std::vector<uint8_t>{200, 200, 200, 255}));
}

// A profile that inflates to 64 MiB stops at the kit's profile bound instead.
TEST(RobustBounds, DecompressionBombInIccProfileIsRefused) {
  std::vector<uint8_t> png = grey_png(1, 1, zlib_of({0, 200}));
  std::vector<uint8_t> iccp = {'b', 'o', 'm', 'b', 0, 0};
  const std::vector<uint8_t> profile = zlib_of(std::vector<uint8_t>(64u << 20, 0));
  iccp.insert(iccp.end(), profile.begin(), profile.end());
  insert_chunk_before(png, "IDAT", png_chunk("iCCP", iccp));
  std::vector<uint8_t> pixels;
  EncoderState state;
  unsigned w = 0, h = 0;
  EXPECT_NE(decode_png(pixels, png, state, w, h), 0u);
  EXPECT_TRUE(pixels.empty());
}

// The bound follows the layout: every file of the suite that libpng reads (all bit depths, colour
// types and interlaced variants) decodes to libpng's pixels.
TEST(RobustBounds, EveryValidLayoutStillDecodes) {
  size_t checked = 0;
  for (const std::string& rel : corpus_files("png/suite")) {
    const std::vector<uint8_t> bytes = read_bytes(corpus_path(rel));
    Image reference;
    if (!decode_png(bytes, reference)) continue;
    std::vector<uint8_t> pixels;
    EncoderState state;
    unsigned w = 0, h = 0;
    const unsigned status = decode_png(pixels, bytes, state, w, h);
    // Other refusals (e.g. a damaged ICC profile that libpng skips) are not the bound's doing.
    EXPECT_NE(status, 95u) << rel;
    if (status != 0) continue;
    EXPECT_EQ(pixels, reference.rgba) << rel;
    ++checked;
  }
  EXPECT_GT(checked, 100u);
}

// The real binary on hostile files: no crash, the file stays as it was.
TEST(RobustBounds, HostileFilesLeaveTheFileUntouched) {
  std::vector<uint8_t> long_chunk = grey_png(4, 4, zlib_of(std::vector<uint8_t>(20, 0)));
  // A text chunk whose length field claims almost 4 GiB, right after the header.
  std::vector<uint8_t> claim = be32(0xFFFFFFF0u);
  claim.insert(claim.end(), {'t', 'E', 'X', 't', 'a', 0, 'b'});
  long_chunk.insert(long_chunk.begin() + 33, claim.begin(), claim.end());

  const std::vector<std::pair<const char*, std::vector<uint8_t>>> files = {
      {"bomb", grey_png(2, 2, zlib_of(std::vector<uint8_t>(32u << 20, 0)))},
      {"bomb_interlaced", grey_png(3, 3, zlib_of(std::vector<uint8_t>(32u << 20, 0)), 1)},
      {"largest_accepted_size_no_data", grey_png(16383, 16383, zlib_of({0, 0, 0}))},
      {"huge_size", grey_png(100000, 100000, zlib_of({0, 0, 0}))},
      {"widest_row", grey_png(0x7FFFFFFF, 1, zlib_of({0, 0, 0}))},
      {"long_chunk", long_chunk},
  };
  TempDir dir;
  for (const auto& [name, bytes] : files) {
    const std::string path = dir.file(std::string(name) + ".png");
    write_bytes(path, bytes);
    for (const char* level : {"-png-s0", "-png-s4"}) {
      RunResult r = run_trimvex({level, "-lossless", path});
      EXPECT_LT(r.exit_code, 128) << name << " " << r.err;
      EXPECT_EQ(read_bytes(path), bytes) << name;
    }
  }
}

}  // namespace
