/*
 * Checks how settle_jpeg_options turns the switches and the findings about an image into the job's
 * final decisions. Each test builds a job with make_jpeg_job, sets by hand what is known of the
 * image, runs the function and reads the fields it leaves. A table covers channels, grey, ICC
 * profile and strip level together; single tests cover rotation, orientation and a level set
 * beforehand.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "core/jpg/jpeg_settle.h"
#include "tests/jpg/jpeg_job.h"

namespace {

// The rows are filled by position, so the order of the fields must match the column line in the
// table below.
struct SettleCase {
  const char* name;
  int channels;
  bool grey;      // the grey test's finding for three components
  bool icc;       // has_iccp after inspection
  bool srgb;      // "-srgb"
  int strip;      // 0 "-nostrip", 1 default, 2 "-strip"
  bool lossless;  // "-lossless"
  // expected
  int failed;
  // This and the fields after it are compared only when failed is 0; refused rows just carry zeros
  // here.
  int mode;
  int keep_iccp;
  int srgb_after;
  int jpg_level;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// SettleCase. Without it a failure would print the raw bytes of the row.
void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

class SettleTable : public ::testing::TestWithParam<SettleCase> {};

TEST_P(SettleTable, GivesTheRowsOutcome) {
  const SettleCase& c = GetParam();
  Job job = make_jpeg_job(1000, [&](Options& o) {
    o.srgb = c.srgb;
    o.strip = uint8_t(c.strip);
    o.lossless = c.lossless;
  });
  job.channels = uint8_t(c.channels);
  job.is_grey = c.grey;
  job.has_iccp = c.icc;
  settle_jpeg_options(&job);
  EXPECT_EQ(job.failed, c.failed);
  if (c.failed) return;
  EXPECT_EQ(job.mode, c.mode);
  EXPECT_EQ(job.keep_iccp, c.keep_iccp);
  EXPECT_EQ(job.srgb, c.srgb_after);
  EXPECT_EQ(job.jpg_level, c.jpg_level);
  if (c.channels == 4) {
    // is_grey goes in as false in every four-channel row, so settling must not turn it on.
    EXPECT_EQ(job.is_grey, 0);
  }
}

// The row names become test names, so they must be unique and hold no spaces. The profile decides
// between two close rows: CMYK with srgb and strip 2 passes with one and is refused with status 2
// without.
INSTANTIATE_TEST_SUITE_P(
    Rows, SettleTable,
    ::testing::Values(
        // name, n, grey, icc, srgb, strip, lossless -> failed, mode, keep_iccp, srgb, level
        SettleCase{"CmykNostrip", 4, false, true, false, 0, false, 0, 1, 1, 0, 1},
        SettleCase{"CmykDefault", 4, false, false, false, 1, false, 0, 1, 0, 0, 1},
        SettleCase{"CmykStripRefused", 4, false, true, false, 2, false, 2, 0, 0, 0, 0},
        SettleCase{"CmykSrgbIccNostrip", 4, false, true, true, 0, false, 0, 1, 1, 0, 1},
        SettleCase{"CmykSrgbIccDefaultLossy", 4, false, true, true, 1, false, 0, 0, 1, 1, 0},
        SettleCase{"CmykSrgbIccStripLossy", 4, false, true, true, 2, false, 0, 0, 1, 1, 0},
        SettleCase{"CmykSrgbNoIccDefault", 4, false, false, true, 1, false, 0, 1, 0, 1, 1},
        SettleCase{"CmykSrgbNoIccStripRefused", 4, false, false, true, 2, false, 2, 0, 0, 0, 0},
        SettleCase{"GreyDropsIcc", 1, true, true, true, 1, false, 0, 0, 0, 0, 0},
        SettleCase{"ColourCodedGreyDropsIcc", 3, true, true, false, 0, false, 0, 0, 0, 0, 0},
        SettleCase{"ColourKeepsIcc", 3, false, true, false, 1, true, 0, 1, 1, 0, 1},
        SettleCase{"ColourWithoutIcc", 3, false, false, false, 1, false, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Settle, NostripClearsRotateAndSrgb) {
  Job job = make_jpeg_job(1000, [](Options& o) {
    o.strip = 0;
    o.rotate = 1;
    o.srgb = 1;
  });
  job.channels = 3;
  job.is_grey = 0;
  // An orientation other than 1 still has to be told to the viewer once rotation is cleared, hence
  // the Exif flag of 1 below.
  job.orientation = 6;
  settle_jpeg_options(&job);
  EXPECT_EQ(job.rotate, 0);
  EXPECT_EQ(job.srgb, 0);
  EXPECT_EQ(job.keep_exif_orientation, 1);
}

TEST(Settle, SrgbClearsRotateAndNormalOrientationDropsTheExifNeed) {
  Job job = make_jpeg_job(1000, [](Options& o) {
    o.rotate = 1;
    o.srgb = 1;
  });
  job.channels = 3;
  job.is_grey = 0;
  job.orientation = 1;
  settle_jpeg_options(&job);
  EXPECT_EQ(job.rotate, 0);
  EXPECT_EQ(job.keep_exif_orientation, 0);
}

TEST(Settle, AGivenLevelStays) {
  // Without a given level the table's ColourWithoutIcc row ends at 0, so a 3 here can only be the
  // one set beforehand.
  Job job = make_jpeg_job(1000, [](Options& o) { o.jpg_level = 3; });
  job.channels = 3;
  job.is_grey = 0;
  settle_jpeg_options(&job);
  EXPECT_EQ(job.jpg_level, 3);
}

}  // namespace
