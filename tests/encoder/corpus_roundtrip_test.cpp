// Property over the conformance corpus: every stream the encoder writes decodes with libpng to
// exactly the input pixels; only fully transparent pixels may change colour, and only with alpha
// cleaning on.
#include <gtest/gtest.h>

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
    // The kit refuses a damaged iCCP profile that libpng merely warns about.
    if (path.find("broken_iccp") != std::string::npos) {
      EXPECT_NE(status, 0u);
      continue;
    }
    ASSERT_EQ(status, 0u) << path;
    Image ours;
    ours.width = w;
    ours.height = h;
    ours.rgba = pixels;
    EXPECT_TRUE(identical(ref, ours)) << path;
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
