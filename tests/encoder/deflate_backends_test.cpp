// The deflate catalogue: every callback writes a raw deflate stream that zlib inflates back to the
// input, with the block structure the catalogue promises; and the decoder's inflate hook.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "libs/png_encoder/backends/deflate_backends.h"
#include "libs/png_encoder/inflate_hook.h"
#include "tests/encoder/deflate_walker.h"
#include "tests/encoder/encoder_test_util.h"
#include "support/test_support.h"

namespace {

// Runs one callback and takes over its buffer: the bytes are copied into a vector and the original
// is released with free, so a callback must allocate with malloc or a compatible allocator. EXPECT
// is used because ASSERT cannot return from a function that yields a value.
std::vector<uint8_t> run_callback(DeflateCallback cb, const std::vector<uint8_t>& in,
                                  const void* context = nullptr) {
  LodePNGCompressSettings settings;
  lodepng_compress_settings_init(&settings);
  // Set after the init call, which resets every field and would wipe the context.
  settings.custom_context = context;
  unsigned char* out = nullptr;
  size_t size = 0;
  EXPECT_EQ(cb(&out, &size, in.data(), in.size(), &settings), 0u);
  std::vector<uint8_t> v(out, out + size);
  std::free(out);
  return v;
}

std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
  // The output of mt19937 is fixed by the C++ standard, so a seed names the same bytes on every
  // platform.
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Draws single characters from the phrase, not whole words. The result has a skewed byte
// distribution that Huffman coding can exploit, but only short, accidental repeats.
std::vector<uint8_t> text_like(size_t n) {
  const std::string words = "filter rows deflate palette alpha colour key stream block ";
  std::vector<uint8_t> v;
  std::mt19937 rng(7);
  while (v.size() < n) v.push_back(static_cast<uint8_t>(words[rng() % words.size()]));
  return v;
}

const unsigned kPresets[] = {0, 4, 7, 8, 9, 10, 11, 12, 13, 77, 88, 89};

TEST(DeflateBackEnds, LookupCoversExactlyTheCatalogue) {
  // Walks far past the listed numbers, so a preset added to the lookup but not to kPresets fails
  // here, as does the reverse.
  for (unsigned p = 0; p < 256; ++p) {
    bool listed = false;
    for (unsigned q : kPresets) listed |= p == q;
    EXPECT_EQ(deflate_backend_for_preset(p) != nullptr, listed) << p;
  }
}

TEST(DeflateBackEnds, EveryPresetRoundTripsThroughZlib) {
  // Four shapes of input: compressible text, noise that does not shrink, one long run of zeros and
  // a very short run.
  const std::vector<std::vector<uint8_t>> inputs = {text_like(70000), random_bytes(5000, 1),
                                                    std::vector<uint8_t>(100, 0),
                                                    std::vector<uint8_t>(16, 9)};
  for (unsigned preset : kPresets)
    for (const std::vector<uint8_t>& in : inputs) {
      const std::vector<uint8_t> out = run_callback(deflate_backend_for_preset(preset), in);
      std::vector<uint8_t> back;
      ASSERT_TRUE(testsupport::raw_inflate(out, in.size(), back)) << "preset " << preset;
      EXPECT_EQ(back, in) << "preset " << preset;
    }
}

// A stored block costs 5 bytes around its data: the 3 header bits padded to a whole byte, then two
// bytes each for LEN and its complement NLEN. Ten input bytes therefore give 15.
TEST(DeflateBackEnds, TenBytesGiveOneStoredFinalBlock) {
  const std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  std::vector<DeflateCallback> callbacks;
  for (unsigned p : kPresets) callbacks.push_back(deflate_backend_for_preset(p));
  for (DeflateCallback cb : callbacks) {
    const std::vector<uint8_t> out = run_callback(cb, in);
    std::vector<deflate_walker::Block> blocks;
    ASSERT_TRUE(deflate_walker::walk(out.data(), out.size(), blocks));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].type, 0u);
    EXPECT_TRUE(blocks[0].final);
    EXPECT_EQ(out.size(), 15u);
  }
}

TEST(DeflateBackEnds, LiteralOnlyOnLongRunsHasBlocksButNoMatches) {
  // A single repeated byte is the easiest input for a match finder, so finding no match here shows
  // that the preset does not search at all.
  const std::vector<uint8_t> in(300001, 'a');
  const std::vector<uint8_t> out = run_callback(deflate_preset_77, in);
  std::vector<deflate_walker::Block> blocks;
  ASSERT_TRUE(deflate_walker::walk(out.data(), out.size(), blocks));
  // More than one block is required, so the literal count below also covers the seams between
  // blocks.
  EXPECT_GE(blocks.size(), 2u);
  size_t literals = 0;
  for (const deflate_walker::Block& b : blocks) {
    EXPECT_EQ(b.matches, 0u);
    literals += b.literals;
  }
  // With no matches, each input byte must appear as exactly one literal; a lower sum would mean
  // that a block boundary dropped data.
  EXPECT_EQ(literals, in.size());
  std::vector<uint8_t> back;
  ASSERT_TRUE(testsupport::raw_inflate(out, in.size(), back));
  EXPECT_EQ(back, in);
}

TEST(DeflateBackEnds, FastestPresetStoresIncompressibleDataWithinTheBound) {
  const std::vector<uint8_t> in = random_bytes(200000, 3);
  const std::vector<uint8_t> out = run_callback(deflate_preset_0, in);
  // Allows 5 bytes of overhead for each started 10000 bytes of input, plus 9. For 200000 bytes
  // that is 20 blocks, so 100 + 9 extra and a limit of 200109.
  const size_t bound = in.size() + 5 * ((in.size() + 9999) / 10000) + 9;
  EXPECT_LE(out.size(), bound);
  std::vector<deflate_walker::Block> blocks;
  ASSERT_TRUE(deflate_walker::walk(out.data(), out.size(), blocks));
  for (const deflate_walker::Block& b : blocks) EXPECT_EQ(b.type, 0u);
}

TEST(DeflateBackEnds, ZopfliWithoutContextIsLevel2OneThreadOneIteration) {
  const std::vector<uint8_t> in = text_like(20000);
  // The context is read as four bytes, here level 2, one thread, one iteration and a zero.
  // Comparing whole streams works because the same settings must give identical bytes on each run.
  const uint8_t defaults[4] = {2, 1, 1, 0};
  EXPECT_EQ(run_callback(deflate_zopfli, in), run_callback(deflate_zopfli, in, defaults));
}

// The threaded path compresses two ranges apart and joins their bit streams; the second range
// starts inside incompressible data, so it begins with stored blocks that must stay aligned.
TEST(DeflateBackEnds, ZopfliThreadsJoinIntoOneValidStream) {
  // The final layout is 60000 bytes of text, 50000 of noise and 30000 of text. The middle of these
  // 140000 bytes is offset 70000, which lies inside the noise.
  std::vector<uint8_t> in = text_like(90000);
  const std::vector<uint8_t> noise = random_bytes(50000, 5);
  in.insert(in.begin() + 60000, noise.begin(), noise.end());
  for (uint8_t level : {uint8_t{1}, uint8_t{7}}) {
    const uint8_t settings[4] = {level, 2, 1, 0};
    const std::vector<uint8_t> out = run_callback(deflate_zopfli, in, settings);
    std::vector<uint8_t> back;
    ASSERT_TRUE(testsupport::raw_inflate(out, in.size(), back)) << int{level};
    EXPECT_EQ(back, in);
    std::vector<deflate_walker::Block> blocks;
    ASSERT_TRUE(deflate_walker::walk(out.data(), out.size(), blocks));
    EXPECT_TRUE(blocks.back().final);
    // Inflate stops at the first block marked final, so a flag left set at the join would cut off
    // the second range. Writing i + 1 < size avoids the unsigned wrap that size - 1 has on an
    // empty list.
    for (size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_FALSE(blocks[i].final);
  }
}

TEST(DeflateBackEnds, PresetCompressorMatchesTheCallbackFormat) {
  const std::vector<uint8_t> in = text_like(3000);
  for (unsigned preset : {0u, 4u, 77u}) {
    PresetCompressor c(preset);
    ASSERT_TRUE(c.ok());
    // Here the caller owns the buffer: bound gives the capacity, compress returns the bytes used,
    // and the vector is then cut to that length so that no unused tail reaches the inflater.
    std::vector<uint8_t> out(c.bound(in.size()));
    const size_t n = c.compress(in.data(), in.size(), out.data(), out.size());
    ASSERT_GT(n, 0u);
    out.resize(n);
    std::vector<uint8_t> back;
    ASSERT_TRUE(testsupport::raw_inflate(out, in.size(), back));
    EXPECT_EQ(back, in);
  }
}

TEST(DeflateBackEnds, ZlibWrappedPresetsInflateWithZlib) {
  const std::vector<uint8_t> in = text_like(20000);
  for (unsigned preset : {8u, 9u, 10u}) {
    // The leading byte shows that the stream is appended, not written over existing content; the
    // check below therefore starts at offset 1.
    std::vector<uint8_t> out = {0xAB};
    ASSERT_EQ(zlib_compress_preset(out, preset, in.data(), in.size()), 0u);
    EXPECT_EQ(out[0], 0xAB);
    std::vector<uint8_t> back(in.size());
    uLongf size = static_cast<uLongf>(back.size());
    // Unlike raw_inflate, uncompress also verifies the two-byte zlib header and the Adler-32
    // trailer, which is the part the wrapper adds.
    ASSERT_EQ(uncompress(back.data(), &size, out.data() + 1, static_cast<uLong>(out.size() - 1)), Z_OK);
    EXPECT_EQ(back, in);
  }
  std::vector<uint8_t> out;
  // Preset 77 exists as a raw callback but has no zlib-wrapped form, so it returns 88 and leaves
  // the vector empty.
  EXPECT_EQ(zlib_compress_preset(out, 77, in.data(), in.size()), 88u);
  EXPECT_TRUE(out.empty());
}

// --- inflate hook ---

std::vector<uint8_t> zlib_wrap(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(data.size())));
  // compress2 uses size both ways: the capacity on entry, the stream length on return.
  uLongf size = static_cast<uLongf>(out.size());
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

TEST(InflateHook, InflatesAndChecksTheTrailer) {
  const std::vector<uint8_t> data = text_like(100000);
  std::vector<uint8_t> out;
  // Both temporaries live until the end of the full expression, so the pointer stays valid during
  // the call. The 100000 bytes are far more than 10 x 10 pixels need, which shows that the size
  // limit leaves generous slack.
  ASSERT_EQ(inflate_zlib(out, zlib_wrap(data).data(), zlib_wrap(data).size(), 10, 10), 0u);
  EXPECT_EQ(out, data);
}

struct HookCase {
  const char* name;
  std::vector<uint8_t> stream;
  unsigned status;
};

TEST(InflateHook, RefusesBadStreamsWithTheirStatus) {
  const std::vector<uint8_t> good = zlib_wrap(text_like(1000));
  std::vector<uint8_t> bad_adler = good;
  // The Adler-32 is the last field of a zlib stream, so this leaves the deflate data intact and
  // breaks only the checksum.
  bad_adler.back() ^= 1;
  std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  // The header 0x78 0xDA is valid. The next byte, 0xFF, then sets the final bit and block type 3,
  // which deflate reserves.
  std::vector<uint8_t> garbage = {0x78, 0xDA, 0xFF, 0xFF, 0xFF, 0xFF};
  // 0x78 0xBB: divisible by 31 and the preset-dictionary bit set.
  std::vector<uint8_t> dictionary = {0x78, 0xBB, 0, 0, 0, 1, 1, 2, 3};
  // CM 7 (not deflate) with a valid check: 0x77 * 256 + 0x09.
  std::vector<uint8_t> method = {0x77, 0x09, 3, 0};
  // For the bad check, 0x7800 is 30720, which leaves 30 when divided by 31.
  const std::vector<HookCase> cases = {
      {"one byte", {0x78}, 53},
      {"bad check", {0x78, 0x00, 3, 0}, 24},
      {"bad method", method, 25},
      {"preset dictionary", dictionary, 26},
      {"bad adler", bad_adler, 58},
      {"truncated", truncated, 95},
      {"garbage", garbage, 95},
  };
  for (const HookCase& c : cases) {
    // The seeded 42 must survive each failure: a refused stream adds nothing to the output.
    std::vector<uint8_t> out = {42};
    EXPECT_EQ(inflate_zlib(out, c.stream.data(), c.stream.size(), 4, 4), c.status) << c.name;
    EXPECT_EQ(out, std::vector<uint8_t>{42}) << c.name;
  }
  std::vector<uint8_t> out;
  // The last argument turns the checksum comparison off, so the stream refused with 58 above is
  // now accepted.
  EXPECT_EQ(inflate_zlib(out, bad_adler.data(), bad_adler.size(), 4, 4, true), 0u);
}

// Data that inflates far beyond what the image can hold is refused early.
TEST(InflateHook, RefusesOutputBeyondTheImage) {
  // These 20 MiB are more than 2048 x 2048 pixels fill at 4 bytes each (16 MiB) but less than at 8
  // bytes (32 MiB), so the second call must accept them.
  const std::vector<uint8_t> zeros(20u << 20, 0);
  const std::vector<uint8_t> z = zlib_wrap(zeros);
  std::vector<uint8_t> out;
  EXPECT_EQ(inflate_zlib(out, z.data(), z.size(), 1, 1), 95u);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(inflate_zlib(out, z.data(), z.size(), 2048, 2048), 0u);
  EXPECT_EQ(out.size(), zeros.size());
}

// A header that announces a huge image must not make the hook reserve memory for it.
TEST(InflateHook, HugeAnnouncedSizeStillInflatesSmallData) {
  const std::vector<uint8_t> data = text_like(5000);
  const std::vector<uint8_t> z = zlib_wrap(data);
  std::vector<uint8_t> out;
  // The product of the two sides is about 2 to the power 62, so at 8 bytes a pixel the size no
  // longer fits in 64 bits. The limit must cope with that and still let the 5000 bytes through.
  ASSERT_EQ(inflate_zlib(out, z.data(), z.size(), 0x7FFFFFFF, 0x7FFFFFFF), 0u);
  EXPECT_EQ(out, data);
}

}  // namespace
