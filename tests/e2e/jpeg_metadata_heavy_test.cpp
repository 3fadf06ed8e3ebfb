// JPEGs that are mostly APP segments (tens of megabytes of them before a small picture) through
// the real binary: their segments are read from the file where they stand, not copied for every
// pass, so what the strip level keeps must still come out byte for byte, on the lossless path and
// when the picture is re-encoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/jpeg_support.h"
#include "support/test_support.h"

namespace {

using testsupport::JpegSegment;
using testsupport::TempDir;

constexpr size_t kSegmentBytes = 65533;
constexpr size_t kSegments = 500;  // about 33 MB

std::vector<uint8_t> heavy_jpeg(unsigned marker, int quality) {
  testsupport::JpegFixture f;
  f.width = 256;
  f.height = 192;
  f.quality = quality;
  f.samples.resize(size_t(f.width) * f.height * 3);
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x) {
      uint8_t* p = &f.samples[(size_t(y) * f.width + x) * 3];
      p[0] = uint8_t(x + y);
      p[1] = uint8_t((x * 3) ^ y);
      p[2] = uint8_t(y * 2);
    }
  uint32_t seed = 99;
  for (size_t s = 0; s < kSegments; ++s) {
    JpegSegment segment{marker, std::vector<uint8_t>(kSegmentBytes)};
    for (uint8_t& b : segment.data) {
      seed = seed * 1664525u + 1013904223u;
      b = uint8_t(seed >> 24);
    }
    f.segments.push_back(std::move(segment));
  }
  return testsupport::encode_jpeg(f);
}

size_t count_of(const std::vector<JpegSegment>& segments, unsigned marker) {
  size_t n = 0;
  for (const JpegSegment& s : segments) n += s.marker == marker;
  return n;
}

struct Case {
  const char* what;
  unsigned marker;
  int quality;  // 75: the file's own quality keeps the default run lossless; 97: it is re-encoded
  std::vector<std::string> switches;
  bool segments_kept;
};

TEST(JpegMetadataHeavy, WhatTheStripLevelKeepsComesOutWhole) {
  const Case cases[] = {
      {"unknown APP segments, default", 0xE3, 75, {}, false},
      {"unknown APP segments, -nostrip", 0xE3, 75, {"-nostrip", "-lossless"}, true},
      {"Adobe segments, default", 0xEE, 75, {}, true},
      {"re-encoded, default", 0xE3, 97, {}, false},
      {"-strip", 0xEE, 75, {"-strip"}, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.file("heavy.jpg");
    const std::vector<uint8_t> before = heavy_jpeg(c.marker, c.quality);
    ASSERT_GT(before.size(), kSegments * kSegmentBytes) << c.what;
    testsupport::write_bytes(path, before);
    std::vector<std::string> args = c.switches;
    args.push_back(path);
    const testsupport::RunResult r = testsupport::run_trimvex(args);
    ASSERT_EQ(r.exit_code, 0) << c.what << "\n" << r.err;
    const std::vector<uint8_t> after = testsupport::read_bytes(path);
    const std::vector<JpegSegment> had = testsupport::jpeg_app_segments(before);
    const std::vector<JpegSegment> has = testsupport::jpeg_app_segments(after);
    if (c.segments_kept) {
      // Every segment of that kind, in order and byte for byte (or the file as it was).
      std::vector<JpegSegment> want, got;
      for (const JpegSegment& s : had)
        if (s.marker == c.marker) want.push_back(s);
      for (const JpegSegment& s : has)
        if (s.marker == c.marker) got.push_back(s);
      ASSERT_EQ(got.size(), want.size()) << c.what;
      for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].data, want[i].data) << c.what << " segment " << i;
    } else {
      EXPECT_LT(after.size(), before.size() / 10) << c.what;
      EXPECT_EQ(count_of(has, c.marker), 0u) << c.what;
    }
    if (c.quality == 75 && after != before) {
      // The lossless path: the same picture, coefficient for coefficient.
      testsupport::JpegCoefficients a, b;
      ASSERT_TRUE(testsupport::read_jpeg_coefficients(before, a)) << c.what;
      ASSERT_TRUE(testsupport::read_jpeg_coefficients(after, b)) << c.what;
      ASSERT_EQ(a.components.size(), b.components.size()) << c.what;
      for (size_t i = 0; i < a.components.size(); ++i)
        EXPECT_EQ(a.components[i].blocks, b.components[i].blocks) << c.what;
    } else if (c.quality == 97) {
      testsupport::Image image;
      ASSERT_TRUE(testsupport::decode_jpeg(after, image)) << c.what;
      EXPECT_EQ(image.width, 256u);
      EXPECT_EQ(image.height, 192u);
    }
  }
}

}  // namespace
