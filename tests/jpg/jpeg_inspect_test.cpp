/*
 * Checks what inspect_jpeg records in a Job before any pixels are processed: size, channels,
 * orientation, the ICC and grey flags, and the choice between the lossy and lossless path. Most
 * tests describe an image as a JpegFixture, adjust its segments or quality, and pass it to the
 * inspect helper, which encodes it, runs the inspection and returns the Job. Damaged, empty and
 * corpus input is given to inspect_jpeg directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/jpg/jpeg_inspect.h"
#include "core/jpg/jpeg_source.h"
#include "support/jpeg_support.h"
#include "support/test_support.h"
#include "tests/jpg/jpeg_job.h"

namespace {

using testsupport::JpegFixture;
using testsupport::JpegSegment;
using testsupport::TempDir;

// The three channels follow different patterns, so the image has real colour and is not taken for
// grey. The blue product is cut to a byte: at x = y = 31, 961 becomes 193.
JpegFixture colour_fixture(uint32_t w = 32, uint32_t h = 32) {
  JpegFixture f;
  f.width = w;
  f.height = h;
  f.channels = 3;
  f.samples.resize(size_t(w) * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &f.samples[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(x * 7);
      p[1] = uint8_t(y * 5);
      p[2] = uint8_t((x * y) & 0xFF);
    }
  return f;
}

JpegFixture grey_rgb_fixture() {
  JpegFixture f = colour_fixture();
  // Copies red into green and blue, which makes every pixel neutral while the file still has three
  // channels.
  for (size_t i = 0; i < f.samples.size(); i += 3) f.samples[i + 1] = f.samples[i + 2] = f.samples[i];
  return f;
}

// Runs the inspection on an encoded fixture. The switches are applied before the options are
// derived, and the Job gets the encoded file's true size. The file on disk is read again at the
// end and compared with what was written.
Job inspect(const TempDir& dir, const JpegFixture& f,
            const std::function<void(Options&)>& switches = {}) {
  std::vector<uint8_t> bytes = testsupport::encode_jpeg(f);
  EXPECT_FALSE(bytes.empty());
  std::string path = dir.file("in.jpg");
  testsupport::write_bytes(path, bytes);
  Job job = make_jpeg_job(uint32_t(bytes.size()), switches);
  const std::vector<uint8_t> input = testsupport::read_bytes(path);
  // The source is given the memory of input, so input is declared first and outlives it.
  JpegSource source(input.data(), input.size(), true);
  inspect_jpeg(input, &job, &source);
  EXPECT_EQ(testsupport::read_bytes(path), bytes) << "inspection never writes";
  return job;
}

auto rotate = [](Options& o) { o.rotate = 1; };

TEST(JpegInspect, WithoutApp1TheOrientationIsNormalAndRotateIsCleared) {
  TempDir dir;
  Job job = inspect(dir, colour_fixture(), rotate);
  EXPECT_EQ(job.failed, kJobOk);
  EXPECT_EQ(job.orientation, 1);
  // Rotation was requested, but an image with normal orientation needs none, so the request is
  // cleared.
  EXPECT_EQ(job.rotate, 0);
  EXPECT_EQ(job.width, 32u);
  EXPECT_EQ(job.height, 32u);
  EXPECT_EQ(job.pixel_count, 32u * 32u);
  EXPECT_EQ(job.channels, 3);
}

TEST(JpegInspect, OnlyTheFirstApp1IsProbed) {
  TempDir dir;
  JpegFixture f = colour_fixture();
  std::string xmp = "http://ns.adobe.com/xap/1.0/";
  // The XMP identifier includes a final NUL, which a string built from a literal leaves out: 28
  // characters plus this one make 29.
  xmp.push_back('\0');
  f.segments.push_back({0xE1, std::vector<uint8_t>(xmp.begin(), xmp.end())});
  f.segments.push_back({0xE1, testsupport::exif_with_orientation(6)});
  Job job = inspect(dir, f, rotate);
  EXPECT_EQ(job.orientation, 1);
  EXPECT_EQ(job.rotate, 0);

  // With the XMP segment gone, the Exif segment is the first APP1, and its orientation 6 is now
  // seen.
  f.segments.erase(f.segments.begin());
  job = inspect(dir, f, rotate);
  EXPECT_EQ(job.orientation, 6);
  EXPECT_EQ(job.rotate, 1);
}

TEST(JpegInspect, OrientationsOutsideOneToEightCountAsNormal) {
  TempDir dir;
  // The values just outside the valid range on either side.
  for (unsigned v : {0u, 9u}) {
    JpegFixture f = colour_fixture();
    f.segments.push_back({0xE1, testsupport::exif_with_orientation(v)});
    Job job = inspect(dir, f, rotate);
    EXPECT_EQ(job.orientation, 1) << v;
    EXPECT_EQ(job.rotate, 0) << v;
  }
}

TEST(JpegInspect, IccFlagComesFromTheFirstApp2) {
  TempDir dir;
  JpegFixture f = colour_fixture();
  std::string icc = "ICC_PROFILE";
  icc.push_back('\0');
  std::vector<uint8_t> body(icc.begin(), icc.end());
  // Piece 1 of 1 followed by four zero bytes. That is no usable profile, yet the flag is set, so
  // it does not depend on a readable one.
  body.insert(body.end(), {1, 1, 0, 0, 0, 0});
  f.segments.push_back({0xE2, body});
  EXPECT_EQ(inspect(dir, f).has_iccp, 1);

  // A different kind of APP2 placed in front hides the profile, although its segment is still in
  // the file.
  f.segments.insert(f.segments.begin(), JpegSegment{0xE2, {'M', 'P', 'F', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}});
  EXPECT_EQ(inspect(dir, f).has_iccp, 0);
}

// Sequential and progressive files alike (a progressive one is read in the library's
// buffered-image mode, its coefficients kept for the transcode).
TEST(JpegInspect, NeutralChromaIsGreyAndOneColouredPixelIsNot) {
  TempDir dir;
  for (bool progressive : {false, true}) {
    JpegFixture grey = grey_rgb_fixture();
    // The highest quality keeps quantisation error small, so neutral pixels stay neutral and one
    // coloured pixel still shows.
    grey.quality = 100;
    grey.sampling = 1;
    grey.progressive = progressive;
    EXPECT_EQ(inspect(dir, grey).is_grey, 1) << progressive;

    JpegFixture coloured = grey;
    // For 32x32 this is index 3072 - 3 = 3069. A test for grey that stopped early would miss this
    // pixel.
    size_t last = coloured.samples.size() - 3;  // the very last pixel
    coloured.samples[last] = 255;
    coloured.samples[last + 1] = 0;
    coloured.samples[last + 2] = 0;
    EXPECT_EQ(inspect(dir, coloured).is_grey, 0) << progressive;
  }
}

TEST(JpegInspect, AFileBelowTheTargetQualityGoesLossless) {
  TempDir dir;
  JpegFixture f = colour_fixture();
  // 75 lies below the default target, so the mode becomes 1. With the target lowered to 70 the
  // same file is good enough and stays lossy, and so does one of quality 90 under the default.
  f.quality = 75;
  EXPECT_EQ(inspect(dir, f).mode, 1);
  EXPECT_EQ(inspect(dir, f, [](Options& o) {
              o.quality = 70;
              o.quality_unset = 0;
            }).mode,
            0);
  f.quality = 90;
  EXPECT_EQ(inspect(dir, f).mode, 0);
  // With a resize the estimate is skipped, so the lossy path stays open.
  f.quality = 50;
  EXPECT_EQ(inspect(dir, f, [](Options& o) { o.resize = 100; }).mode, 0);
}

TEST(JpegInspect, GreyFilesGetNeitherGreyTestNorEstimate) {
  TempDir dir;
  JpegFixture f = grey_rgb_fixture();
  std::vector<uint8_t> grey(f.samples.size() / 3);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = f.samples[i * 3];
  f.samples = grey;
  f.channels = 1;
  // For a colour file this quality would be under the target and force lossless. Here the mode
  // must keep its initial value, which shows that no estimate was made.
  f.quality = 40;
  Job job = inspect(dir, f);
  EXPECT_EQ(job.channels, 1);
  EXPECT_EQ(job.mode, kModePerImage);
}

TEST(JpegInspect, UnreadableFilesFail) {
  TempDir dir;
  std::string path = dir.file("bad.jpg");
  // The APP0 length 0x0010 promises 14 bytes after the length field, but the file ends after 4 of
  // them.
  testsupport::write_bytes(path, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'});
  Job job = make_jpeg_job(10);
  inspect_jpeg(testsupport::read_bytes(path), &job);
  EXPECT_EQ(job.failed, kJobFailed);

  Job missing = make_jpeg_job(10);
  inspect_jpeg(std::vector<uint8_t>{}, &missing);  // nothing could be read
  EXPECT_EQ(missing.failed, kJobFailed);
}

TEST(JpegInspect, CorpusFiles) {
  struct Case {
    const char* file;
    int channels;
    int failed;
    int orientation;
  };
  // The expected values are channels, failed and orientation. The file that fails keeps 0 channels
  // and the normal orientation.
  const Case cases[] = {
      {"jpeg/edge/pil_sample_cmyk.jpg", 4, 0, 1},
      {"jpeg/edge/hopper_gray.jpg", 1, 0, 1},
      {"jpeg/orientation/hopper_orientation_5.jpg", 3, 0, 5},
      {"jpeg/edge/monkey12.jpg", 0, 1, 1},  // 12-bit samples: not readable here
  };
  for (const Case& c : cases) {
    Job job = make_jpeg_job(1000, rotate);
    // Called without a JpegSource, unlike in the inspect helper, so both ways of calling are
    // covered.
    inspect_jpeg(testsupport::read_bytes(testsupport::corpus_path(c.file)), &job);
    EXPECT_EQ(job.failed, c.failed) << c.file;
    EXPECT_EQ(job.channels, c.channels) << c.file;
    EXPECT_EQ(job.orientation, c.orientation) << c.file;
  }
}

}  // namespace
