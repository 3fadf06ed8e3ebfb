// Property over the conformance corpus: every stream the encoder writes decodes with libpng to
// exactly the input pixels; only fully transparent pixels may change colour, and only with alpha
// cleaning on.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/encoder/encoder_test_util.h"

namespace {

using encoder_test::BackEnd;
using testsupport::Image;

struct CorpusImage {
  std::string name;
  Image pixels;
};

// The valid files of the suite, decoded by libpng.
const std::vector<CorpusImage>& suite_images() {
  static const std::vector<CorpusImage> images = [] {
    std::vector<CorpusImage> list;
    for (const std::string& path : testsupport::corpus_files("png/suite")) {
      CorpusImage c;
      c.name = path.substr(path.find_last_of('/') + 1);
      if (testsupport::decode_png_file(testsupport::corpus_path(path), c.pixels)) list.push_back(std::move(c));
    }
    return list;
  }();
  return images;
}

bool identical(const Image& a, const Image& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

// Encodes with the settings and checks the libpng decode of the result.
void check_round_trip(const CorpusImage& c, const BackEnd& be, unsigned strategy,
                      unsigned interlace, unsigned alpha_clean) {
  EncoderState state;
  encoder_test::use_back_end(state, be);
  state.filter_strategy = strategy;
  state.alpha_clean = alpha_clean;
  state.info_png.interlace_method = interlace;
  // Strategy 6 replays a fixed pattern of all five types.
  std::vector<uint8_t> predefined(c.pixels.height);
  for (size_t i = 0; i < predefined.size(); ++i) predefined[i] = static_cast<uint8_t>(i % 5);
  state.predefined_filters = predefined.data();
  std::vector<uint8_t> png;
  const unsigned status = encoder_test::encode_rgba(c.pixels, state, png);
  ASSERT_EQ(status, 0u) << c.name << " " << be.name << " strategy " << strategy;
  Image out;
  ASSERT_TRUE(testsupport::decode_png(png, out)) << c.name << " " << be.name;
  if (alpha_clean) {
    EXPECT_TRUE(testsupport::same_visible_pixels(c.pixels, out))
        << c.name << " " << be.name << " strategy " << strategy << " interlace " << interlace;
  } else {
    EXPECT_TRUE(identical(c.pixels, out))
        << c.name << " " << be.name << " strategy " << strategy << " interlace " << interlace;
  }
}

TEST(CorpusRoundTrip, SuiteIsPresent) { ASSERT_GT(suite_images().size(), 100u); }

TEST(CorpusRoundTrip, EveryStrategyAdam7OnAndOff) {
  const BackEnd& fast = encoder_test::all_back_ends()[2];  // preset 4
  for (const CorpusImage& c : suite_images())
    for (unsigned strategy : encoder_test::heuristic_strategies())
      for (unsigned interlace = 0; interlace < 2; ++interlace) {
        check_round_trip(c, fast, strategy, interlace, 1);
        if (strategy == 8) check_round_trip(c, fast, strategy, interlace, 0);
      }
}

class CorpusBackEnd : public ::testing::TestWithParam<BackEnd> {};

// The back end only sees bytes, so images alternate between plain and Adam7; Zopfli, by far the
// slowest, runs on every eighth image.
TEST_P(CorpusBackEnd, EveryImageAdam7OnAndOff) {
  const bool zopfli = GetParam().callback == deflate_zopfli;
  const std::vector<CorpusImage>& images = suite_images();
  for (size_t i = 0; i < images.size(); ++i) {
    if (zopfli && i % 8 != 0) continue;
    check_round_trip(images[i], GetParam(), 8, static_cast<unsigned>((i / (zopfli ? 8 : 1)) % 2), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(AllBackEnds, CorpusBackEnd,
                         ::testing::ValuesIn(encoder_test::all_back_ends()),
                         [](const ::testing::TestParamInfo<BackEnd>& info) {
                           return std::string(info.param.name);
                         });

// The kit's decoder with the engine's inflate hook reads what libpng reads.
TEST(CorpusRoundTrip, DecodePngMatchesLibpng) {
  for (const std::string& path : testsupport::corpus_files("png/suite")) {
    Image ref;
    const bool libpng_ok = testsupport::decode_png_file(testsupport::corpus_path(path), ref);
    const std::vector<uint8_t> bytes = testsupport::read_bytes(testsupport::corpus_path(path));
    EncoderState state;
    std::vector<uint8_t> pixels;
    unsigned w = 0, h = 0;
    const unsigned status = decode_png(pixels, bytes, state, w, h);
    if (!libpng_ok) continue;  // deliberately invalid files: only "no crash" is asked
    // broken_iccp.png among them: its profile's stream has no Adler-32.
    ASSERT_EQ(status, 0u) << path;
    Image ours;
    ours.width = w;
    ours.height = h;
    ours.rgba = pixels;
    EXPECT_TRUE(identical(ref, ours)) << path;
  }
}

// The zlib stream of a chunk's data (after `skip` leading bytes), with its Adler-32 cut off or
// damaged; the chunk's CRC stays right.
enum class Trailer { cut, damaged };
void spoil_checksum(std::vector<uint8_t>& png, const char* type, size_t skip, Trailer trailer) {
  const std::vector<uint8_t> chunk = testsupport::chunk_bytes(png, type);
  ASSERT_GT(chunk.size(), 12 + skip + 6) << type;
  std::vector<uint8_t> data(chunk.begin() + 8, chunk.end() - 4);
  if (trailer == Trailer::cut) {
    data.resize(data.size() - 4);
  } else {
    data.back() ^= 1;
  }
  const std::vector<uint8_t> spoilt = testsupport::png_chunk(type, data);
  const auto at = std::search(png.begin(), png.end(), chunk.begin(), chunk.end());
  png.insert(png.erase(at, at + std::ptrdiff_t(chunk.size())), spoilt.begin(), spoilt.end());
}

// A profile or compressed text whose deflate data is complete but has no Adler-32 is read as
// libpng reads it; a wrong checksum, or image data without one, is still refused.
TEST(CorpusRoundTrip, OnlyMetadataMayLackItsChecksum) {
  std::vector<uint8_t> px;
  for (int i = 0; i < 16 * 16; ++i) px.insert(px.end(), {uint8_t(i), uint8_t(i * 3), 90, 255});
  std::vector<uint8_t> plain = testsupport::encode_png(16, 16, 4, px);
  testsupport::remove_chunks(plain, "sRGB");
  std::vector<uint8_t> profile(400);
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = uint8_t(i * 7);
  uLongf packed_size = compressBound(uLong(profile.size()));
  std::vector<uint8_t> packed(packed_size);
  ASSERT_EQ(compress(packed.data(), &packed_size, profile.data(), uLong(profile.size())), Z_OK);
  packed.resize(packed_size);
  std::vector<uint8_t> iccp = {'p', 0, 0};
  iccp.insert(iccp.end(), packed.begin(), packed.end());
  std::vector<uint8_t> with_profile = plain;
  testsupport::insert_chunk_before(with_profile, "IDAT", testsupport::png_chunk("iCCP", iccp));
  std::vector<uint8_t> ztxt = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  ztxt.insert(ztxt.end(), packed.begin(), packed.end());
  std::vector<uint8_t> with_text = plain;
  testsupport::insert_chunk_before(with_text, "IDAT", testsupport::png_chunk("zTXt", ztxt));

  struct Case {
    const char* name;
    std::vector<uint8_t> png;
    const char* chunk;
    size_t skip;
    Trailer trailer;
    unsigned status;
  } cases[] = {
      {"profile without checksum", with_profile, "iCCP", 3, Trailer::cut, 0},
      {"text without checksum", with_text, "zTXt", 9, Trailer::cut, 0},
      {"profile with a wrong checksum", with_profile, "iCCP", 3, Trailer::damaged, 58},
      {"image data without checksum", plain, "IDAT", 0, Trailer::cut, 58},
  };
  for (Case& c : cases) {
    spoil_checksum(c.png, c.chunk, c.skip, c.trailer);
    EncoderState state;
    std::vector<uint8_t> pixels;
    unsigned w = 0, h = 0;
    EXPECT_EQ(decode_png(pixels, c.png, state, w, h), c.status) << c.name;
    if (c.status == 0) {
      Image ref;
      ASSERT_TRUE(testsupport::decode_png(c.png, ref)) << c.name;
      EXPECT_EQ(pixels, ref.rgba) << c.name;
    }
  }
}

// Files that once broke decoders give a status or a picture, never a crash.
TEST(CorpusRoundTrip, BrokenFilesDoNotCrashTheDecoder) {
  size_t refused = 0;
  for (const std::string& path : testsupport::corpus_files("png/broken")) {
    EncoderState state;
    std::vector<uint8_t> pixels;
    unsigned w = 0, h = 0;
    const unsigned status = decode_png(pixels, testsupport::read_bytes(testsupport::corpus_path(path)), state, w, h);
    if (status != 0) {
      ++refused;
      EXPECT_TRUE(pixels.empty()) << path;
    }
  }
  EXPECT_GT(refused, 0u);
}

}  // namespace

namespace {

// 16-bit input stays exact: the kit's decoder (independent of the encode path) reads the result
// back to the same 16-bit samples, and libpng sees the same picture at 8 bits.
TEST(CorpusRoundTrip, SixteenBitSamplesSurvive) {
  size_t checked = 0;
  for (const std::string& path : testsupport::corpus_files("png/suite")) {
    if (path.find("16.png") == std::string::npos || path.find("/x") != std::string::npos) continue;
    const std::vector<uint8_t> bytes = testsupport::read_bytes(testsupport::corpus_path(path));
    EncoderState reader;
    reader.info_raw.bitdepth = 16;
    std::vector<uint8_t> samples;
    unsigned w = 0, h = 0;
    if (decode_png(samples, bytes, reader, w, h) != 0) continue;
    for (unsigned interlace = 0; interlace < 2; ++interlace) {
      EncoderState state;
      state.info_raw.bitdepth = 16;
      state.info_png.interlace_method = interlace;
      state.alpha_clean = 0;
      std::vector<uint8_t> png;
      ASSERT_EQ(encode_pixels(png, samples, w, h, state, PaletteOrderParams{}), 0u) << path;
      EncoderState again;
      again.info_raw.bitdepth = 16;
      std::vector<uint8_t> back;
      unsigned w2 = 0, h2 = 0;
      ASSERT_EQ(decode_png(back, png, again, w2, h2), 0u) << path;
      EXPECT_EQ(back, samples) << path;
      Image ref, ours;
      ASSERT_TRUE(testsupport::decode_png(bytes, ref));
      ASSERT_TRUE(testsupport::decode_png(png, ours));
      EXPECT_TRUE(identical(ref, ours)) << path;
    }
    ++checked;
  }
  EXPECT_GT(checked, 10u);
}

}  // namespace
