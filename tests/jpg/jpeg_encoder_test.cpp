/*
 * Each test builds a small picture in memory, runs it through encode_jpeg, and inspects the bytes
 * that come back. Structure is checked with read_jpeg_coefficients and jpeg_app_segments, picture
 * quality by decoding again and measuring psnr against the input. Two comparisons need a second
 * encoding: the table test sets the output beside a reference JPEG from testsupport::encode_jpeg,
 * and the trellis and stride tests encode twice with one thing changed. The last tests cover
 * metadata layout, size limits and refused input, where the output vector has to end up empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/jpg/jpeg_encoder.h"
#include "support/jpeg_support.h"
#include "support/test_support.h"

namespace {

// A smooth colour gradient with a sharp edge: enough structure for every quantiser path.
std::vector<uint8_t> test_picture(uint32_t w, uint32_t h) {
  // Widening before the multiplication keeps the byte count from wrapping in 32 bits.
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
      // Dividing by w rather than w - 1 keeps the ramp below 255: at w = 61 the last column gives
      // 60 * 255 / 61 = 250.
      p[0] = uint8_t(x * 255 / w);
      p[1] = uint8_t(y * 255 / h);
      p[2] = x > w / 2 ? 200 : 40;
    }
  return rgb;
}

// Peak signal-to-noise ratio in dB over the colour samples. The input has three bytes per pixel
// and the decoded image four, hence the two strides; the fourth byte is ignored. The 1e-9 avoids a
// division by zero, so identical images score about 138 dB instead of infinity.
double psnr(const std::vector<uint8_t>& rgb, const testsupport::Image& decoded) {
  double se = 0;
  for (size_t i = 0; i < rgb.size() / 3; ++i)
    for (int c = 0; c < 3; ++c) {
      const double d = double(rgb[3 * i + c]) - decoded.rgba[4 * i + c];
      se += d * d;
    }
  return 10 * std::log10(255.0 * 255.0 / (se / rgb.size() + 1e-9));
}

// One encoder configuration and the layout it must produce. luma_sampling is expected both
// horizontally and vertically: 2 for the 4:2:0 rows, 1 for the others.
struct ModeCase {
  ChromaMode mode;
  bool trellis;
  bool optimize;
  size_t components;
  int luma_sampling;
};

class EncoderModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(EncoderModes, DecodesCloseToTheInputWithTheRequestedLayout) {
  const ModeCase c = GetParam();
  const uint32_t w = 61, h = 45;  // not multiples of the block or MCU size
  std::vector<uint8_t> rgb = test_picture(w, h);
  // Grey mode drops colour, so the input is made neutral first; otherwise psnr would count the
  // lost chroma as coding error.
  if (c.mode == ChromaMode::kGrey)
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i + 1] = rgb[i + 2] = rgb[i];
  JpegEncoderParams p;
  p.chroma_mode = c.mode;
  p.trellis = c.trellis;
  // Adaptive quantization is switched together with trellis, so the suite covers both on and both
  // off, not the mixed settings.
  p.adaptive_quantization = c.trellis;
  p.optimize_huffman = c.optimize;
  p.quality = 90;
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(encode_jpeg(rgb.data(), w, h, w * 3, p, jpeg));
  testsupport::JpegCoefficients coef;
  ASSERT_TRUE(testsupport::read_jpeg_coefficients(jpeg, coef));
  EXPECT_EQ(coef.width, w);
  EXPECT_EQ(coef.height, h);
  // This has to abort the test on a mismatch, because components[0] is read next.
  ASSERT_EQ(coef.components.size(), c.components);
  EXPECT_EQ(coef.components[0].h_samp, c.luma_sampling);
  EXPECT_EQ(coef.components[0].v_samp, c.luma_sampling);
  testsupport::Image decoded;
  ASSERT_TRUE(testsupport::decode_jpeg(jpeg, decoded));
  // 30 dB corresponds to a mean squared error of about 65, that is, roughly 8 levels per sample.
  EXPECT_GT(psnr(rgb, decoded), 30.0);
  EXPECT_TRUE(testsupport::jpeg_app_segments(jpeg).empty());  // no JFIF or Adobe segment of its own
}

INSTANTIATE_TEST_SUITE_P(Layouts, EncoderModes,
                         ::testing::Values(ModeCase{ChromaMode::k420, false, true, 3, 2},
                                           ModeCase{ChromaMode::k444, false, false, 3, 1},
                                           ModeCase{ChromaMode::kGrey, false, true, 1, 1},
                                           ModeCase{ChromaMode::k420, true, true, 3, 2},
                                           ModeCase{ChromaMode::k444, true, false, 3, 1}));

TEST(JpegEncoder, StandardShapeTablesFollowTheIjgScaleOfLibjpeg) {
  const uint32_t w = 16, h = 16;
  std::vector<uint8_t> rgb = test_picture(w, h);
  for (int q : {30, 75, 90, 99}) {
    testsupport::JpegFixture f;
    f.width = w;
    f.height = h;
    f.samples = rgb;
    f.quality = q;
    testsupport::JpegCoefficients ref, ours;
    ASSERT_TRUE(testsupport::read_jpeg_coefficients(testsupport::encode_jpeg(f), ref));
    JpegEncoderParams p;
    p.quality = float(q);
    JpegEncoderTuning standard_shape;
    // Without flattening, the luma table must match the reference step for step.
    standard_shape.luma_table_flatten = 0;
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(encode_jpeg(rgb.data(), w, h, w * 3, p, standard_shape, jpeg));
    ASSERT_TRUE(testsupport::read_jpeg_coefficients(jpeg, ours));
    EXPECT_EQ(ours.components[0].quant, ref.components[0].quant) << q;
    EXPECT_EQ(ours.components[1].quant, ref.components[1].quant) << q;

    // The engine's own luma table is flatter with about the same mean step; chroma is standard.
    testsupport::JpegCoefficients flat;
    // This overload takes no tuning argument, so the default luma flattening applies.
    ASSERT_TRUE(encode_jpeg(rgb.data(), w, h, w * 3, p, jpeg));
    ASSERT_TRUE(testsupport::read_jpeg_coefficients(jpeg, flat));
    EXPECT_EQ(flat.components[1].quant, ref.components[1].quant) << q;
    const auto& a = flat.components[0].quant;
    const auto& b = ref.components[0].quant;
    double mean_a = 0, mean_b = 0;
    for (int i = 0; i < 64; ++i) {
      mean_a += a[i] / 64.0;
      mean_b += b[i] / 64.0;
    }
    EXPECT_NEAR(mean_a, mean_b, 1.0) << q;
    // At quality 99 the standard steps are only 1 or 2: 16 scales to (16 * 2 + 50) / 100 = 0 and
    // is raised to 1, 99 scales to 2. That leaves too little room for strict inequalities.
    if (q < 99) {
      EXPECT_GT(a[0], b[0]) << q;    // DC step raised towards the mean
      EXPECT_LT(a[63], b[63]) << q;  // highest frequency lowered towards it
    }
  }
}

TEST(JpegEncoder, TrellisSpendsFewerBitsThanPlainRounding) {
  const uint32_t w = 128, h = 96;
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  uint32_t seed = 1;
  for (auto& v : rgb) {
    // The fixed seed makes the texture repeatable. The value is taken from bit 16 upwards because
    // the low bits of such a generator repeat quickly; samples fall in 128 to 191.
    seed = seed * 1103515245 + 12345;
    v = uint8_t(128 + ((seed >> 16) % 64));  // texture with many small coefficients
  }
  JpegEncoderParams p;
  p.quality = 85;
  p.trellis = false;
  // Kept off for both runs, so that trellis is the only difference between the two sizes.
  p.adaptive_quantization = false;
  std::vector<uint8_t> plain, trellis;
  ASSERT_TRUE(encode_jpeg(rgb.data(), w, h, w * 3, p, plain));
  p.trellis = true;
  ASSERT_TRUE(encode_jpeg(rgb.data(), w, h, w * 3, p, trellis));
  EXPECT_LT(trellis.size(), plain.size());
}

TEST(JpegEncoder, HonoursTheRowStride) {
  const uint32_t w = 20, h = 12;
  std::vector<uint8_t> rgb = test_picture(w, h);
  // Rows are 67 bytes apart instead of 60. Any filler byte read as a pixel would change the output
  // and break the exact comparison below.
  std::vector<uint8_t> padded(size_t(w * 3 + 7) * h, 0xAB);
  for (uint32_t y = 0; y < h; ++y) std::memcpy(&padded[y * (w * 3 + 7)], &rgb[y * w * 3], w * 3);
  JpegEncoderParams p;
  std::vector<uint8_t> a, b;
  ASSERT_TRUE(encode_jpeg(rgb.data(), w, h, w * 3, p, a));
  ASSERT_TRUE(encode_jpeg(padded.data(), w, h, w * 3 + 7, p, b));
  EXPECT_EQ(a, b);
}

std::vector<uint8_t> bytes_of(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

TEST(JpegEncoder, WritesTheMetadataSegmentsInTheirFixedOrder) {
  const uint32_t w = 8, h = 8;
  std::vector<uint8_t> rgb = test_picture(w, h);
  JpegEncoderParams p;
  p.metadata.exif = bytes_of("MM-exif");
  p.metadata.xmp = bytes_of("<x:xmpmeta/>");
  p.metadata.iccp.assign(kMaxIccPiece + 10, 0x5A);  // two APP2 segments
  // A complete raw segment: the length 5 counts its own two bytes plus the three of "IPC".
  p.metadata.app_markers = {0xFF, 0xED, 0x00, 0x05, 'I', 'P', 'C'};
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(encode_jpeg(rgb.data(), w, h, w * 3, p, jpeg));
  ASSERT_EQ(jpeg[0], 0xFF);
  ASSERT_EQ(jpeg[1], 0xD8);
  ASSERT_EQ(jpeg[2], 0xFF);
  EXPECT_EQ(jpeg[3], 0xED);  // app_markers come right after SOI
  auto segs = testsupport::jpeg_app_segments(jpeg);
  // One raw APP13, one Exif, two ICC pieces and one XMP; the indexing below relies on this count.
  ASSERT_EQ(segs.size(), 5u);
  EXPECT_EQ(segs[0].marker, 0xEDu);
  EXPECT_EQ(segs[0].data, bytes_of("IPC"));
  EXPECT_EQ(segs[1].marker, 0xE1u);
  // The explicit length 13 (6 of prefix, 7 of payload) keeps the embedded zeros, which would
  // otherwise end the string early.
  EXPECT_EQ(std::string(segs[1].data.begin(), segs[1].data.end()), std::string("Exif\0\0MM-exif", 13));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(segs[2 + i].marker, 0xE2u);
    EXPECT_EQ(std::memcmp(segs[2 + i].data.data(), "ICC_PROFILE\0", 12), 0);
    // The byte after the 12-byte identifier is the piece number, counted from 1, and the next one
    // is the total. These 14 bytes come on top of the profile data in the sizes below.
    EXPECT_EQ(segs[2 + i].data[12], i + 1);
    EXPECT_EQ(segs[2 + i].data[13], 2);
  }
  EXPECT_EQ(segs[2].data.size(), 14 + kMaxIccPiece);
  EXPECT_EQ(segs[3].data.size(), 14 + 10u);
  EXPECT_EQ(segs[4].marker, 0xE1u);
  EXPECT_EQ(std::string(segs[4].data.begin(), segs[4].data.end()),
            std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41));
}

// Payload sizes to try, and whether encoding must succeed with them.
struct LimitCase {
  const char* name;
  size_t exif, xmp;
  bool ok;
};

TEST(JpegEncoder, FailsWithoutOutputWhenAPayloadExceedsItsSegment) {
  const LimitCase cases[] = {{"exif at limit", kMaxExifPayload, 0, true},
                             {"exif over", kMaxExifPayload + 1, 0, false},
                             {"xmp at limit", 0, kMaxXmpPayload, true},
                             {"xmp over", 0, kMaxXmpPayload + 1, false}};
  std::vector<uint8_t> rgb = test_picture(8, 8);
  for (const LimitCase& c : cases) {
    JpegEncoderParams p;
    p.metadata.exif.assign(c.exif, 1);
    p.metadata.xmp.assign(c.xmp, 2);
    // Filled beforehand, so an empty vector after a failure shows that the encoder cleared it.
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_EQ(encode_jpeg(rgb.data(), 8, 8, 24, p, out), c.ok) << c.name;
    EXPECT_EQ(out.empty(), !c.ok) << c.name;
  }
}

TEST(JpegEncoder, RefusesBadInputAndMalformedRawSegments) {
  std::vector<uint8_t> rgb = test_picture(8, 8);
  std::vector<uint8_t> out;
  JpegEncoderParams p;
  EXPECT_FALSE(encode_jpeg(rgb.data(), 0, 8, 24, p, out));
  // A row of 8 pixels needs 24 bytes, so a stride of 23 is one short.
  EXPECT_FALSE(encode_jpeg(rgb.data(), 8, 8, 23, p, out));
  EXPECT_FALSE(encode_jpeg(nullptr, 8, 8, 24, p, out));
  p.metadata.app_markers = {0xFF, 0xED, 0x00, 0x09, 'x'};  // length runs past the end
  EXPECT_FALSE(encode_jpeg(rgb.data(), 8, 8, 24, p, out));
  // The length 2 is consistent in itself, which leaves the marker as the only reason to refuse.
  p.metadata.app_markers = {0xFF, 0xDA, 0x00, 0x02};  // not an APP segment
  EXPECT_FALSE(encode_jpeg(rgb.data(), 8, 8, 24, p, out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
