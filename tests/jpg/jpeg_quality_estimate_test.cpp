/*
 * These tests check the quality estimate against files whose quality is known, because cjpeg has
 * just written them. Each estimate takes two steps: find_jpeg_quantizer collects the tables and
 * returns how many it found, then estimate_jpeg_quality rates one table as luma or chroma. The
 * cjpeg program must be available to the shell.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/jpg/jpeg_quality_estimate.h"
#include "support/jpeg_support.h"
#include "support/test_support.h"

namespace {

using testsupport::TempDir;

// A small colour PPM for cjpeg to compress.
std::string write_ppm(const TempDir& dir) {
  std::string path = dir.file("fixture.ppm");
  std::ofstream f(path, std::ios::binary);
  f << "P6\n16 16\n255\n";
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) f << char(x * 16) << char(y * 16) << char((x + y) * 8);
  // The stream is flushed and closed as the function returns, before cjpeg opens the file.
  return path;
}

// Runs libjpeg-turbo's cjpeg on the fixture and returns the estimates for both tables.
bool cjpeg_estimates(const TempDir& dir, const std::string& ppm, int quality, const char* extra,
                     float* luma, float* chroma) {
  std::string out = dir.file("q" + std::to_string(quality) + ".jpg");
  // The single quotes keep paths with spaces in one piece.
  std::string cmd = "cjpeg -quality " + std::to_string(quality) + " " + extra + " -outfile '" + out +
                    "' '" + ppm + "'";
  if (std::system(cmd.c_str()) != 0) return false;
  std::vector<uint8_t> bytes = testsupport::read_bytes(out);
  QuantTable tables[2] = {};
  // Both tables are required, so the outputs are written only when each has a source.
  if (find_jpeg_quantizer(bytes.data(), bytes.size(), tables) != 2) return false;
  *luma = estimate_jpeg_quality(tables[0], false);
  *chroma = estimate_jpeg_quality(tables[1], true);
  return true;
}

TEST(JpegQualityEstimate, ReturnsTheQualityCjpegWasGivenForEveryQuality) {
  TempDir dir;
  std::string ppm = write_ppm(dir);
  for (int q = 1; q <= 100; ++q) {
    float luma = 0, chroma = 0;
    ASSERT_TRUE(cjpeg_estimates(dir, ppm, q, "", &luma, &chroma)) << q;
    // The conversion cuts off decimals, so 89.9 would fail for 90.
    EXPECT_EQ(int(luma), q);
    EXPECT_EQ(int(chroma), q);
  }
}

// With -baseline, steps stop at 255: at quality 1 a step of 16 would scale to 800. The estimate
// must cope with such cut-off entries.
TEST(JpegQualityEstimate, RecognisesTablesLimitedToEightBits) {
  TempDir dir;
  std::string ppm = write_ppm(dir);
  for (int q : {1, 2, 5, 10, 24, 25}) {
    float luma = 0, chroma = 0;
    ASSERT_TRUE(cjpeg_estimates(dir, ppm, q, "-baseline", &luma, &chroma)) << q;
    EXPECT_EQ(int(luma), q);
  }
}

TEST(JpegQualityEstimate, FindsNoTablesInSomethingElse) {
  QuantTable tables[2] = {};
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
  EXPECT_EQ(find_jpeg_quantizer(png.data(), png.size(), tables), 0);
  // A DQT segment whose length runs past the end is not read.
  std::vector<uint8_t> cut = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 1, 2, 3};
  EXPECT_EQ(find_jpeg_quantizer(cut.data(), cut.size(), tables), 0);
}

TEST(JpegQualityEstimate, ReadsSixteenBitTablesOfARealFile) {
  std::vector<uint8_t> bytes =
      testsupport::read_bytes(testsupport::corpus_path("jpeg/edge/hopper_16bit_qtables.jpg"));
  QuantTable tables[2] = {};
  ASSERT_GE(find_jpeg_quantizer(bytes.data(), bytes.size(), tables), 1);
  float q = estimate_jpeg_quality(tables[0], false);
  // The true quality is not known, so only the valid range is checked.
  EXPECT_GE(q, 1.0f);
  EXPECT_LE(q, 100.0f);
}

}  // namespace
