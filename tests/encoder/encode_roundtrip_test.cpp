// Every stream the encoder writes must decode with libpng to the input pixels (only the colour of
// fully transparent pixels may change under alpha cleaning).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "libs/data/lodepng/deflate_backends.h"
#include "libs/data/lodepng/encoder_entries.h"
#include "support/test_support.h"

namespace {

using testsupport::Image;

// Encodes one small generated image with each back end, filter strategy and interlace setting in
// turn and compares what libpng decodes with the source. A fresh EncoderState is filled per
// combination and handed to round_trip, whose status has to be checked before the returned image
// is compared. That makes 14 x 10 x 2 = 280 encodes.
struct BackEnd {
  const char* name;
  DeflateCallback callback;
  unsigned btype;
};

const BackEnd kBackEnds[] = {
    {"stored", nullptr, 0},          {"preset0", deflate_preset_0, 2},
    {"preset4", deflate_preset_4, 2}, {"preset7", deflate_preset_7, 2},
    {"preset8", deflate_preset_8, 2}, {"preset9", deflate_preset_9, 2},
    {"preset10", deflate_preset_10, 2}, {"preset11", deflate_preset_11, 2},
    {"preset12", deflate_preset_12, 2}, {"preset13", deflate_preset_13, 2},
    {"preset77", deflate_preset_77, 2}, {"preset88", deflate_preset_88, 2},
    {"preset89", deflate_preset_89, 2}, {"zopfli", deflate_zopfli, 2},
};

// Strategies the filter stage serves itself.
const unsigned kStrategies[] = {0, 1, 2, 3, 4, 6, 7, 8, 15, 21};

// Encodes `rgba` and decodes the result with libpng.
Image round_trip(const Image& src, EncoderState& state, unsigned* status) {
  std::vector<uint8_t> png;
  *status = encode_pixels(png, src.rgba, src.width, src.height, state, PaletteOrderParams{});
  Image out;
  // After a failed encode the returned Image stays empty, so the caller must look at the status
  // first.
  if (*status == 0) {
    EXPECT_TRUE(testsupport::decode_png(png, out));
  }
  return out;
}

TEST(EncodeRoundTrip, SmallGradientAllStrategiesAndBackEnds) {
  Image src;
  src.width = 13;
  src.height = 11;
  for (unsigned y = 0; y < src.height; ++y)
    for (unsigned x = 0; x < src.width; ++x) {
      src.rgba.push_back(static_cast<uint8_t>(x * 19));
      src.rgba.push_back(static_cast<uint8_t>(y * 23));
      src.rgba.push_back(static_cast<uint8_t>((x * y) & 255));
      // Pixels with x + y divisible by 3 are fully transparent but keep a colour, such as (1, 2)
      // with 19, 46, 2, so alpha cleaning has something to change.
      src.rgba.push_back(static_cast<uint8_t>((x + y) % 3 == 0 ? 0 : 200));
    }
  for (const BackEnd& be : kBackEnds)
    for (unsigned strategy : kStrategies)
      for (unsigned interlace = 0; interlace < 2; ++interlace) {
        EncoderState state;
        state.encoder.zlibsettings.btype = be.btype;
        state.encoder.zlibsettings.custom_deflate = be.callback;
        state.filter_strategy = strategy;
        state.info_png.interlace_method = interlace;
        // Strategy 6 takes its row types from here. The state gets a bare pointer, so the list
        // must outlive the encode; 64 entries exceed the 11 rows.
        std::vector<uint8_t> filters(64, 2);
        state.predefined_filters = filters.data();
        unsigned status = 0;
        Image out = round_trip(src, state, &status);
        ASSERT_EQ(status, 0u) << be.name << " strategy " << strategy;
        EXPECT_TRUE(testsupport::same_visible_pixels(src, out))
            << be.name << " strategy " << strategy << " interlace " << interlace;
      }
}

}  // namespace
