/*
 * Checks that "-lossless -rotate" turns a JPEG by its Exif orientation, or keeps both picture and
 * tag when the image size does not allow a lossless turn. The expected picture is computed here:
 * the original is decoded, its pixels are moved by apply_orientation, and the result is compared
 * sample by sample with the decoded output. The tag is read back from the output's APP1 segment,
 * so a turned picture that still carries its orientation, and would be turned twice by a viewer,
 * fails. A last test covers a run without "-rotate".
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/jpg/exif_orientation.h"
#include "support/jpeg_support.h"
#include "support/test_support.h"

namespace {

using testsupport::Image;
using testsupport::TempDir;

// The upright picture of a stored picture with this Exif orientation.
Image apply_orientation(const Image& in, unsigned orientation) {
  // Orientations 5 to 8 exchange width and height. Values outside 2 to 8 fall to the default case
  // below and give a plain copy.
  const bool swap = orientation >= 5 && orientation <= 8;
  Image out;
  out.width = swap ? in.height : in.width;
  out.height = swap ? in.width : in.height;
  out.rgba.resize(in.rgba.size());
  const uint32_t W = in.width, H = in.height;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      // Maps each source pixel (x, y) to its place (ox, oy) in the output. With orientation 6 and
      // a 3 x 2 source, (0, 0) goes to (1, 0), the top right of the 2 x 3 result, and (2, 1) goes
      // to (0, 2), the bottom left: a quarter turn clockwise.
      uint32_t ox = x, oy = y;
      switch (orientation) {
        case 2: ox = W - 1 - x; break;
        case 3: ox = W - 1 - x; oy = H - 1 - y; break;
        case 4: oy = H - 1 - y; break;
        case 5: ox = y; oy = x; break;
        case 6: ox = H - 1 - y; oy = x; break;
        case 7: ox = H - 1 - y; oy = W - 1 - x; break;
        case 8: ox = y; oy = W - 1 - x; break;
        default: break;
      }
      // The target row length is out.width, which differs from W after a swap; using W would
      // scatter the rows.
      for (int c = 0; c < 4; ++c) out.rgba[(size_t(oy) * out.width + ox) * 4 + c] = in.rgba[(size_t(y) * W + x) * 4 + c];
    }
  return out;
}

// The first APP1 segment decides. Without one the answer is kExifOrientationNone, the same value
// the tests expect once the Exif block is gone.
int orientation_of(const std::vector<uint8_t>& jpeg) {
  auto segments = testsupport::jpeg_app_segments(jpeg);
  for (const auto& s : segments)
    if (s.marker == 0xE1) return read_exif_orientation(s.data.data(), s.data.size());
  return kExifOrientationNone;
}

// Largest difference of any sample (the inverse DCT may round a transposed block differently).
int max_difference(const Image& a, const Image& b) {
  // Two bytes differ by at most 255, so 256 fails any tolerance used here. Returning early also
  // keeps the loop from reading past the smaller picture.
  if (a.width != b.width || a.height != b.height) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
  return worst;
}

struct RotateCase {
  const char* file;
  unsigned orientation;
  bool perfect;  // the image size allows the transform without dropping edge blocks
};

void PrintTo(const RotateCase& c, std::ostream* os) { *os << c.file; }

class JpegRotate : public ::testing::TestWithParam<RotateCase> {};

TEST_P(JpegRotate, AppliesTheOrientationOrRefusesAndKeepsIt) {
  const RotateCase& c = GetParam();
  TempDir dir;
  std::string path = testsupport::copy_corpus_file(c.file, dir.path());
  std::vector<uint8_t> before = testsupport::read_bytes(path);
  // Guards the table below: a file with another orientation would make the expected picture
  // meaningless.
  ASSERT_EQ(orientation_of(before), int(c.orientation));

  auto run = testsupport::run_trimvex({"-lossless", "-rotate", path});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<uint8_t> after = testsupport::read_bytes(path);
  // Applies to refused rotations too: the file is still rewritten smaller, just without the turn.
  ASSERT_LT(after.size(), before.size());

  Image original, result;
  // Y, Cb, Cr samples with replicated chroma: flips are exact; a transposed block may round one
  // step differently in the inverse DCT.
  ASSERT_TRUE(testsupport::decode_jpeg(before, original, false, true));
  ASSERT_TRUE(testsupport::decode_jpeg(after, result, false, true));
  if (c.perfect) {
    EXPECT_EQ(orientation_of(after), kExifOrientationNone) << "the Exif block goes with the rotation";
    int tolerance = c.orientation >= 5 ? 1 : 0;
    EXPECT_LE(max_difference(apply_orientation(original, c.orientation), result), tolerance);
  } else {
    EXPECT_EQ(orientation_of(after), int(c.orientation)) << "the orientation is still needed";
    // No block was moved, so not even a rounding step is tolerated.
    EXPECT_EQ(max_difference(original, result), 0);
  }
}

// A side must be a whole number of iMCUs when the transform mirrors it: 1200 / 16 is 75, but 1800
// / 16 is 112.5. Orientation 3 mirrors both sides, 6 mirrors the stored height and 8 the stored
// width. So a picture stored as 1200 x 1800 is refused with 6, where 1800 is mirrored, and
// accepted with 8, where 1200 is.
INSTANTIATE_TEST_SUITE_P(
    Corpus, JpegRotate,
    ::testing::Values(RotateCase{"jpeg/orientation/hopper_orientation_2.jpg", 2, true},
                      RotateCase{"jpeg/orientation/hopper_orientation_3.jpg", 3, true},
                      RotateCase{"jpeg/orientation/hopper_orientation_4.jpg", 4, true},
                      RotateCase{"jpeg/orientation/hopper_orientation_5.jpg", 5, true},
                      RotateCase{"jpeg/orientation/hopper_orientation_6.jpg", 6, true},
                      RotateCase{"jpeg/orientation/hopper_orientation_7.jpg", 7, true},
                      RotateCase{"jpeg/orientation/hopper_orientation_8.jpg", 8, true},
                      // 1800 x 1200 and 1200 x 1800 with 16-pixel iMCUs: 1800 is not a multiple.
                      RotateCase{"jpeg/orientation/Landscape_3.jpg", 3, false},
                      RotateCase{"jpeg/orientation/Landscape_6.jpg", 6, false},
                      RotateCase{"jpeg/orientation/Landscape_8.jpg", 8, true},
                      RotateCase{"jpeg/orientation/Portrait_6.jpg", 6, true},
                      RotateCase{"jpeg/orientation/Portrait_8.jpg", 8, false}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, and they must be
      // unique. "jpeg/orientation/Landscape_3.jpg" becomes "Landscape_3".
      std::string name = info.param.file;
      name = name.substr(name.rfind('/') + 1);
      name = name.substr(0, name.find('.'));
      return name;
    });

TEST(JpegRotate, WithoutRotateTheOrientationIsOnlyCarried) {
  TempDir dir;
  std::string path = testsupport::copy_corpus_file("jpeg/orientation/hopper_orientation_6.jpg", dir.path());
  std::vector<uint8_t> before = testsupport::read_bytes(path);
  auto run = testsupport::run_trimvex({"-lossless", path});
  EXPECT_EQ(run.exit_code, 0);
  std::vector<uint8_t> after = testsupport::read_bytes(path);
  EXPECT_EQ(orientation_of(after), 6);
  Image a, b;
  ASSERT_TRUE(testsupport::decode_jpeg(before, a));
  ASSERT_TRUE(testsupport::decode_jpeg(after, b));
  EXPECT_EQ(max_difference(a, b), 0);
}

}  // namespace
