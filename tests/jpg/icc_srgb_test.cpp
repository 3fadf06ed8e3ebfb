/*
 * Checks that an ICC profile split over JPEG APP2 segments is joined correctly, and that decoded
 * JPEG and PNG pixels are converted to sRGB with the embedded profile. The helpers build the
 * input: single numbered profile pieces, a CMYK JPEG with a profile, and a tiny PNG with or
 * without one. The tests hand these to the readers and converters, then look at both the pixel
 * buffer and the Job. A successful conversion clears keep_iccp, while a failed one must leave
 * pixels and Job as they were.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <lcms2.h>
#include <png.h>

#include "core/engine/icc_srgb.h"
#include "core/jpg/jpeg_icc_srgb.h"
#include "core/jpg/jpeg_pixel_decode.h"
#include "support/icc_support.h"
#include "support/test_support.h"
#include "tests/jpg/jpeg_job.h"

namespace {

std::vector<uint8_t> wide_gamut_profile() { return testsupport::wide_gamut_rgb_profile(); }

// The corpus's Adobe CMYK file (which has no profile of its own) with a CMYK profile embedded;
// the decoded segments are views into bytes.
DecodedJpeg cmyk_with_profile(const testsupport::TempDir& dir, unsigned scale, std::vector<uint8_t>& bytes) {
  const auto jpeg = testsupport::embed_icc_profile(
      testsupport::read_bytes(testsupport::corpus_path("jpeg/edge/pil_sample_cmyk.jpg")), testsupport::plain_cmyk_profile());
  testsupport::write_bytes(dir.file("cmyk.jpg"), jpeg);
  // The buffer belongs to the caller, so the segments in the returned DecodedJpeg stay valid for
  // as long as the caller keeps it. With a local vector they would dangle on return.
  bytes = testsupport::read_bytes(dir.file("cmyk.jpg"));
  DecodedJpeg d;
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot be
  // used in a function that returns one.
  EXPECT_TRUE(decode_jpeg(bytes, scale, true, false, d));
  return d;
}

// A 2x1 RGBA PNG carrying the profile in an iCCP chunk, written with libpng.
void write_png_with_iccp(const std::string& path, const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& icc) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // A fatal failure here leaves this helper only; the calling test goes on.
  ASSERT_TRUE(f);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  // Two pixels of four 8-bit channels make one row of 8 bytes, so rgba must hold at least 8 and a
  // single png_write_row writes the whole image.
  png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // An empty icc gives a valid PNG without the chunk. The profile has to be set before
  // png_write_info, which writes the chunks that precede the pixels.
  if (!icc.empty()) png_set_iCCP(png, info, "wide", 0, icc.data(), png_uint_32(icc.size()));
  png_write_info(png, info);
  png_write_row(png, rgba.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// Builds an APP2 segment: 12 signature bytes, the piece's number, the number of pieces, then the
// data. A piece {3} numbered 2 of 3 gives 15 bytes. Nothing is checked, so tests can also build
// invalid sets.
JpegSegment icc_piece(int seq, int count, const std::vector<uint8_t>& piece) {
  JpegSegment s{0xE2, std::vector<uint8_t>(kIccSignature, kIccSignature + 12)};
  s.data.push_back(uint8_t(seq));
  s.data.push_back(uint8_t(count));
  s.data.insert(s.data.end(), piece.begin(), piece.end());
  return s;
}

TEST(ReadIccProfileSegments, JoinsByNumberAndRejectsInconsistentSets) {
  const std::vector<uint8_t> a = {1, 2}, b = {3}, c = {4, 5, 6};
  std::vector<uint8_t> profile;
  // The pieces arrive as 3, 1, 2 and must be joined by number: {1, 2}, {3}, {4, 5, 6}.
  ASSERT_TRUE(read_icc_profile_segments(segment_views({icc_piece(3, 3, c), icc_piece(1, 3, a), icc_piece(2, 3, b)}), profile));
  EXPECT_EQ(profile, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_FALSE(read_icc_profile_segments(segment_views({icc_piece(1, 2, a), icc_piece(2, 3, b)}), profile));  // counts 2 and 3
  EXPECT_FALSE(read_icc_profile_segments(segment_views({icc_piece(1, 2, a), icc_piece(1, 2, b)}), profile));  // duplicate
  EXPECT_FALSE(read_icc_profile_segments(segment_views({icc_piece(1, 2, a)}), profile));                      // missing
  // Numbering starts at 1, so a piece numbered 0 is invalid even when it is alone.
  EXPECT_FALSE(read_icc_profile_segments(segment_views({icc_piece(0, 1, a)}), profile));
  EXPECT_FALSE(read_icc_profile_segments(segment_views({icc_piece(2, 1, a)}), profile));  // number above the count
  EXPECT_FALSE(read_icc_profile_segments(segment_views({icc_piece(1, 1, {})}), profile));  // a lone empty piece
  // Having no segments is reported as false too, so true means that a profile was really read.
  EXPECT_FALSE(read_icc_profile_segments(segment_views({}), profile));
}

TEST(ReadIccProfileSegments, ProfileOverManySegmentsOfARealFile) {
  DecodedJpeg d;
  const std::vector<uint8_t> bytes = testsupport::read_bytes(testsupport::corpus_path("jpeg/edge/icc_profile_big.jpg"));
  ASSERT_TRUE(decode_jpeg(bytes, 8, true, false, d));
  std::vector<uint8_t> in_order, reversed;
  ASSERT_TRUE(read_icc_profile_segments(d.segments, in_order));
  size_t pieces = 0;
  // Each comparison adds 0 or 1, which counts the APP2 segments. More than two are required so
  // that the file truly exercises the joining.
  for (const SegmentView& s : d.segments) pieces += s.marker == 0xE2;
  EXPECT_GT(pieces, 2u);
  std::vector<SegmentView> backwards(d.segments.rbegin(), d.segments.rend());
  ASSERT_TRUE(read_icc_profile_segments(backwards, reversed));
  EXPECT_EQ(in_order, reversed);
  // The joined bytes form a profile that Little CMS reads and whose header states its size.
  ASSERT_GE(in_order.size(), 128u);
  // An ICC header begins with the profile's size as a big-endian 32-bit number: 00 00 02 10 would
  // mean 528. The first byte is widened to unsigned before the shift, since shifting it by 24 as
  // an int could reach the sign bit.
  const uint32_t declared = (uint32_t(in_order[0]) << 24) | (in_order[1] << 16) | (in_order[2] << 8) | in_order[3];
  EXPECT_EQ(declared, in_order.size());
}

TEST(ConvertJpegToSrgb, CmykWithItsProfileBecomesRgb) {
  testsupport::TempDir dir;
  std::vector<uint8_t> bytes;
  DecodedJpeg d = cmyk_with_profile(dir, 1, bytes);
  ASSERT_EQ(d.channels, 4);
  Job job = make_jpeg_job(1000);
  job.channels = 4;
  job.pixel_count = d.width * d.height;
  // The conversion works in place, so it gets a copy; the untouched d.pixels is the source for the
  // comparison below.
  std::vector<uint8_t> px = d.pixels;
  ASSERT_TRUE(convert_jpeg_to_srgb(d.segments, px, job));
  EXPECT_EQ(job.channels, 3);
  // The pixels are sRGB now, so the old profile must not be kept with them.
  EXPECT_EQ(job.keep_iccp, 0);
  ASSERT_EQ(px.size(), size_t(job.pixel_count) * 3);
  // Compared with a separate, out-of-place transform: the in-place shrink loses nothing.
  std::vector<uint8_t> profile;
  ASSERT_TRUE(read_icc_profile_segments(d.segments, profile));
  cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // The _REV format reads inverted ink values, where 0 is full ink, as Adobe's CMYK JPEGs store
  // them. Format and intent have to agree with those of the tested conversion for the bytes to
  // match.
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_CMYK_8_REV, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  std::vector<uint8_t> expected(px.size());
  // Each pixel takes 4 bytes in and gives 3 out. In place, pixel 10 is read from byte 40 and
  // written to byte 30, so front to back the output does not overtake unread input.
  cmsDoTransform(t, d.pixels.data(), expected.data(), job.pixel_count);
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(srgb);
  EXPECT_EQ(px, expected);
}

TEST(ConvertJpegToSrgb, FailureChangesNothing) {
  const std::vector<uint8_t> rgb = {10, 20, 30, 40, 50, 60};
  Job job = make_jpeg_job(1000);
  job.channels = 3;
  job.pixel_count = 2;
  // The same px and job go through all three failing calls, so the checks at the end catch a
  // change made by any of them. The 200 equal bytes form a complete set, piece 1 of 1, so that
  // call gets past the joining and fails on the content.
  std::vector<uint8_t> px = rgb;
  // Profile pieces with counts 2 and 3: inconsistent.
  EXPECT_FALSE(convert_jpeg_to_srgb(segment_views({icc_piece(1, 2, wide_gamut_profile()), icc_piece(2, 3, {1})}), px, job));
  // A profile that is not a profile.
  EXPECT_FALSE(convert_jpeg_to_srgb(segment_views({icc_piece(1, 1, std::vector<uint8_t>(200, 7))}), px, job));
  // A CMYK profile for RGB pixels.
  testsupport::TempDir dir;
  std::vector<uint8_t> bytes;
  // Just the segments of this file are used; px and job still describe two RGB pixels, which a
  // CMYK profile cannot apply to.
  DecodedJpeg d = cmyk_with_profile(dir, 8, bytes);
  EXPECT_FALSE(convert_jpeg_to_srgb(d.segments, px, job));
  EXPECT_EQ(px, rgb);
  EXPECT_EQ(job.channels, 3);
  EXPECT_EQ(job.keep_iccp, 1);
}

TEST(ConvertPngToSrgb, ConvertsColoursAndKeepsAlpha) {
  testsupport::TempDir dir;
  // The first pixel is fully transparent and the second half so. The checks below expect the
  // colour of the transparent one to be converted as well.
  const std::vector<uint8_t> rgba = {200, 30, 40, 0, 20, 180, 60, 128};
  const std::string path = dir.file("wide.png");
  write_png_with_iccp(path, rgba, wide_gamut_profile());
  Job job = make_jpeg_job(1000);
  job.pixel_count = 2;
  std::vector<uint8_t> px = rgba;
  ASSERT_TRUE(convert_png_to_srgb(testsupport::read_bytes(path), px, job));
  EXPECT_EQ(job.keep_iccp, 0);
  EXPECT_EQ(px[3], 0);
  EXPECT_EQ(px[7], 128);
  EXPECT_NE(std::vector<uint8_t>(px.begin(), px.begin() + 3), std::vector<uint8_t>(rgba.begin(), rgba.begin() + 3));
  // Saturated wide-gamut red and green reach further than sRGB can: the channels spread apart.
  EXPECT_GT(px[0], rgba[0]);
  EXPECT_GT(px[5], rgba[5]);
}

TEST(ConvertPngToSrgb, NoChunkOrNoFileChangesNothing) {
  testsupport::TempDir dir;
  const std::vector<uint8_t> rgba = {200, 30, 40, 0, 20, 180, 60, 128};
  const std::string path = dir.file("plain.png");
  write_png_with_iccp(path, rgba, {});
  Job job = make_jpeg_job(1000);
  job.pixel_count = 2;
  std::vector<uint8_t> px = rgba;
  EXPECT_FALSE(convert_png_to_srgb(testsupport::read_bytes(path), px, job));
  // px is passed on through each failing call, so the final comparison covers all three inputs.
  EXPECT_FALSE(convert_png_to_srgb(std::vector<uint8_t>{}, px, job));  // no bytes at all
  // Nine bytes are longer than the 8-byte PNG signature, so this input is wrong by content and not
  // just too short.
  testsupport::write_bytes(dir.file("junk.png"), {1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_FALSE(convert_png_to_srgb(testsupport::read_bytes(dir.file("junk.png")), px, job));
  EXPECT_EQ(px, rgba);
  EXPECT_EQ(job.keep_iccp, 1);
}

}  // namespace
