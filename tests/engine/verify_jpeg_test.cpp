/*
 * Tests the engine's two JPEG checks on pictures made in memory. library_transform lets
 * libjpeg-turbo rotate, flip, trim or grey a source without loss, and verify_jpeg_transcode must
 * accept the result when told the matching orientation and flags. The refusal table then hands it
 * results that are altered, cut or made by another change than the one announced, and expects a
 * failure with a reason. The last tests put whole and damaged streams through verify_jpeg_decodes,
 * together with the size the picture should have.
 */
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <memory>
#include <string>
#include <vector>

#include "core/engine/verify_jpeg.h"
#include "support/jpeg_support.h"

namespace {

using testsupport::JpegFixture;

// Builds an RGB picture from formulas and encodes it, so equal arguments give the same picture and
// no image files are needed.
std::vector<uint8_t> colour_jpeg(uint32_t width, uint32_t height, int sampling = 2, bool progressive = false) {
  JpegFixture f;
  f.width = width;
  f.height = height;
  f.sampling = sampling;
  f.progressive = progressive;
  f.samples.resize(size_t(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &f.samples[(size_t(y) * width + x) * 3];
      // No symmetry, so that a wrong move of a block shows.
      p[0] = uint8_t(x * 9 + y * 2);
      p[1] = uint8_t((x * y * 5) ^ (x << 3));
      // The sums are unsigned and cut to 8 bits, so they wrap: at x = 5, y = 2 this is 255 - 22 +
      // 80 = 313, stored as 57. The x & 4 term adds a step every four columns.
      p[2] = uint8_t(255 - y * 11 + (x & 4) * 20);
    }
  return testsupport::encode_jpeg(f);
}

// A TurboJPEG handle is a void pointer, which unique_ptr can't delete by itself, so it needs this
// deleter.
struct TjFree {
  void operator()(void* h) const { tjDestroy(h); }
};

// The library's own lossless transform, as a reference made by other code than the check.
std::vector<uint8_t> library_transform(const std::vector<uint8_t>& jpeg, int op, bool trim, bool grey) {
  std::unique_ptr<void, TjFree> handle(tjInitTransform());
  tjtransform t{};
  t.op = op;
  // TJXOPT_PERFECT makes the call fail when partial edge blocks can't be transformed, while
  // TJXOPT_TRIM drops those blocks. Without trim, the caller therefore gets an exact transform or
  // nothing.
  t.options = TJXOPT_COPYNONE | (trim ? TJXOPT_TRIM : TJXOPT_PERFECT) | (grey ? TJXOPT_GRAY : 0);
  // Null and 0 let the library allocate the output. That buffer belongs to the library, so it is
  // copied into the vector before tjFree releases it.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int status = tjTransform(handle.get(), jpeg.data(), jpeg.size(), 1, &out, &size, &t, 0);
  std::vector<uint8_t> result;
  // On failure the vector stays empty, which the tests catch by asserting that the result is not
  // empty.
  if (status == 0 && out) result.assign(out, out + size);
  tjFree(out);
  return result;
}

// Indexed by the Exif orientation, 1 to 8: entry 6 is a turn by 90 degrees, entry 8 one by 270.
// Entry 0 is a filler that keeps the index equal to the orientation.
const int kOperationFor[9] = {TJXOP_NONE,      TJXOP_NONE,  TJXOP_HFLIP,     TJXOP_ROT180, TJXOP_VFLIP,
                              TJXOP_TRANSPOSE, TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270};

Verdict check(const std::vector<uint8_t>& source, const std::vector<uint8_t>& result, unsigned orientation,
              bool trim = false, bool grey = false) {
  return verify_jpeg_transcode(source.data(), source.size(), result.data(), result.size(),
                               TranscodeChange{orientation, trim, grey});
}

struct Shape {
  uint32_t width, height;
  int sampling;
  bool trim;
};

// Every orientation, colour and grey, on whole-iMCU images and on images with partial edge blocks
// that a trimming transform drops.
TEST(JpegTranscodeCheck, PassesEveryTransformTheLibraryMakes) {
  // 32 x 48 and 24 x 16 divide into whole iMCUs at their sampling. 37, 21, 19 and 42 are not
  // multiples of 8, so those shapes have partial edge blocks and must set trim, or the library
  // would refuse some of the transforms.
  const Shape shapes[] = {{32, 48, 2, false}, {24, 16, 1, false}, {37, 21, 2, true}, {19, 42, 1, true}};
  for (const Shape& s : shapes) {
    const std::vector<uint8_t> source = colour_jpeg(s.width, s.height, s.sampling);
    ASSERT_FALSE(source.empty());
    for (unsigned orientation = 1; orientation <= 8; ++orientation) {
      for (bool grey : {false, true}) {
        const std::vector<uint8_t> result = library_transform(source, kOperationFor[orientation], s.trim, grey);
        ASSERT_FALSE(result.empty());
        const Verdict v = check(source, result, orientation, s.trim, grey);
        EXPECT_TRUE(v.ok) << s.width << "x" << s.height << " orientation " << orientation << " grey " << grey
                          << ": " << v.reason;
      }
    }
  }
}

TEST(JpegTranscodeCheck, PassesANewEntropyCoding) {
  const std::vector<uint8_t> source = colour_jpeg(40, 24);
  // Five scans: the DC values of all three components without their lowest bit, the AC band 1 to
  // 63 of each component by itself, as progressive coding requires, and last the missing DC bit. A
  // DC value of 13 is sent as 6 and then completed by a 1. The coefficients end up equal, so the
  // check must pass in both directions.
  const std::vector<uint8_t> progressive =
      testsupport::transcode_with_script(source, {{3, {0, 1, 2}, 0, 0, 0, 1}, {1, {0}, 1, 63, 0, 0},
                                                  {1, {1}, 1, 63, 0, 0}, {1, {2}, 1, 63, 0, 0},
                                                  {3, {0, 1, 2}, 0, 0, 1, 0}});
  ASSERT_FALSE(progressive.empty());
  EXPECT_TRUE(check(source, progressive, 1).ok);
  EXPECT_TRUE(check(progressive, source, 1).ok);
}

// result makes the faulty file from the source; orientation, trim and grey are what the check is
// told was done, which the file contradicts.
struct RefusalCase {
  const char* name;
  std::vector<uint8_t> (*result)(const std::vector<uint8_t>& source);
  unsigned orientation;
  bool trim;
  bool grey;
  bool tall = false;  // 48 x 52: a partial iMCU row at the bottom
};

// Needs a source of whole iMCUs: without trim, a partial block row makes the transform fail and
// the result is empty. The tall source can't be used with it.
std::vector<uint8_t> rotated_90(const std::vector<uint8_t>& s) { return library_transform(s, TJXOP_ROT90, false, false); }

// Some rows return a perfectly valid JPEG, such as the untouched source, and are wrong only
// against the announced change. In TrimmedWithoutLeave the 52 rows shrink to 48 while trim is
// false.
const RefusalCase kRefusals[] = {
    {"LumaCoefficientChanged",
     [](const std::vector<uint8_t>& s) { return testsupport::transcode_with_change(s, {0, 1, 2, 9, 1}); }, 1, false,
     false},
    {"ChromaDcChanged",
     [](const std::vector<uint8_t>& s) { return testsupport::transcode_with_change(s, {2, 0, 0, 0, -1}); }, 1, false,
     false},
    {"ChangedAfterRotation",
     [](const std::vector<uint8_t>& s) { return testsupport::transcode_with_change(rotated_90(s), {0, 3, 1, 1, 2}); },
     6, false, false},
    {"RotationNotApplied", [](const std::vector<uint8_t>& s) { return s; }, 6, false, false},
    {"OtherRotation", rotated_90, 8, false, false},
    {"FlipInsteadOfRotation",
     [](const std::vector<uint8_t>& s) { return library_transform(s, TJXOP_HFLIP, false, false); }, 3, false, false},
    {"GreyWhereColourWasKept",
     [](const std::vector<uint8_t>& s) { return library_transform(s, TJXOP_NONE, false, true); }, 1, false, false},
    {"ColourWhereGreyWasAsked", [](const std::vector<uint8_t>& s) { return s; }, 1, false, true},
    {"TrimmedWithoutLeave",
     [](const std::vector<uint8_t>& s) { return library_transform(s, TJXOP_ROT180, true, false); }, 3, false, false,
     true},
    {"Truncated",
     [](const std::vector<uint8_t>& s) {
       std::vector<uint8_t> r = s;
       r.resize(r.size() * 2 / 3);
       return r;
     },
     1, false, false},
    {"OnlyStartOfImage", [](const std::vector<uint8_t>&) { return std::vector<uint8_t>{0xFF, 0xD8}; }, 1, false,
     false},
};

class JpegTranscodeRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(JpegTranscodeRefusal, FailsWithAReason) {
  const RefusalCase& c = GetParam();
  // Square, so that a transform left out or mixed up shows in the coefficients, not just the size.
  const std::vector<uint8_t> source = colour_jpeg(48, c.tall ? 52 : 48);
  const std::vector<uint8_t> result = c.result(source);
  // An empty result would be refused too, and the row would pass without testing its own fault.
  ASSERT_FALSE(result.empty());
  const Verdict v = check(source, result, c.orientation, c.trim, c.grey);
  EXPECT_FALSE(v.ok);
  EXPECT_FALSE(v.reason.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, JpegTranscodeRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegDecodeCheck, PassesACompleteStreamAtItsSizeOnly) {
  for (bool progressive : {false, true}) {
    // Neither 50 nor 30 is a multiple of 16, so the size must come from the header and not from
    // the block count; swapping the two has to fail.
    const std::vector<uint8_t> jpeg = colour_jpeg(50, 30, 2, progressive);
    EXPECT_TRUE(verify_jpeg_decodes(jpeg.data(), jpeg.size(), 50, 30).ok);
    EXPECT_FALSE(verify_jpeg_decodes(jpeg.data(), jpeg.size(), 30, 50).ok);
  }
}

TEST(JpegDecodeCheck, FailsOnAnyLibraryWarningOrError) {
  const std::vector<uint8_t> jpeg = colour_jpeg(64, 64);
  // Cut inside the entropy-coded data: the library warns and pads the picture.
  std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + long(jpeg.size() * 3 / 4));
  Verdict v = verify_jpeg_decodes(cut.data(), cut.size(), 64, 64);
  EXPECT_FALSE(v.ok);
  EXPECT_NE(v.reason.find("warning"), std::string::npos) << v.reason;
  // A marker code inside the data: the library warns about corrupt data.
  std::vector<uint8_t> marked = jpeg;
  // FF D3 is the restart marker RST3. Counting from the end puts it in the entropy-coded data,
  // clear of the headers, so the damage shows only when the picture is decoded.
  marked[marked.size() - 40] = 0xFF;
  marked[marked.size() - 39] = 0xD0 + 3;
  EXPECT_FALSE(verify_jpeg_decodes(marked.data(), marked.size(), 64, 64).ok);
  // Only a header: an error.
  std::vector<uint8_t> header(jpeg.begin(), jpeg.begin() + 20);
  EXPECT_FALSE(verify_jpeg_decodes(header.data(), header.size(), 64, 64).ok);
}

}  // namespace
