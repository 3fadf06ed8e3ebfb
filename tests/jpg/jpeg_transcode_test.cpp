/*
 * Runs JPEGs through the lossless path and compares the file before and after by quantised
 * coefficients and APP segments, not by pixels. Every test but the last goes through run(), which
 * stores the input, calls process_jpeg and reads the file back, so an untouched file shows as
 * after equal to before. The last test calls transcode_jpeg directly to see its return value and
 * its destination. Inputs are corpus files or images built by textured(), with options set by
 * lossless_at() or a lambda.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/engine_result.h"
#include "core/jpg/jpeg_driver.h"
#include "core/jpg/jpeg_transcode.h"
#include "support/jpeg_support.h"
#include "support/test_support.h"
#include "tests/jpg/jpeg_job.h"

namespace {

using testsupport::JpegCoefficients;
using testsupport::JpegFixture;
using testsupport::JpegSegment;
using testsupport::TempDir;

// Equal quantisation tables and equal coefficients in every component.
::testing::AssertionResult same_coefficients(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  JpegCoefficients ca, cb;
  if (!testsupport::read_jpeg_coefficients(a, ca) || !testsupport::read_jpeg_coefficients(b, cb))
    return ::testing::AssertionFailure() << "unreadable";
  // The component counts must agree before the loop, which indexes both lists with the same c. A
  // file turned from three components into one therefore ends here as "different frames", which is
  // why the grey tests compare component 0 themselves.
  if (ca.width != cb.width || ca.height != cb.height || ca.components.size() != cb.components.size())
    return ::testing::AssertionFailure() << "different frames";
  for (size_t c = 0; c < ca.components.size(); ++c) {
    const auto& x = ca.components[c];
    const auto& y = cb.components[c];
    if (x.quant != y.quant) return ::testing::AssertionFailure() << "quant table " << c;
    if (x.width_in_blocks != y.width_in_blocks || x.height_in_blocks != y.height_in_blocks)
      return ::testing::AssertionFailure() << "block grid " << c;
    if (x.blocks != y.blocks) return ::testing::AssertionFailure() << "coefficients of component " << c;
  }
  return ::testing::AssertionSuccess();
}

struct Outcome {
  std::vector<uint8_t> before;
  std::vector<uint8_t> after;
  Job job;
};

// Plays the caller's part around process_jpeg: the result replaces the file only when keep_input
// is not set. The path is the same on each call and is overwritten first, so one TempDir serves
// many runs in a loop.
Outcome run(const TempDir& dir, const std::vector<uint8_t>& bytes,
            const std::function<void(Options&)>& switches) {
  std::string path = dir.file("t.jpg");
  testsupport::write_bytes(path, bytes);
  Outcome o{bytes, {}, make_jpeg_job(uint32_t(bytes.size()), switches)};
  EngineResult out;
  process_jpeg(testsupport::read_bytes(path), &o.job, out);
  if (!out.keep_input) testsupport::write_bytes(path, out.bytes);
  o.after = testsupport::read_bytes(path);
  return o;
}

std::function<void(Options&)> lossless_at(int level, int strip = 1) {
  // Captures by value because level and strip are gone by the time the job builder calls the
  // function.
  return [=](Options& o) {
    o.lossless = 1;
    o.jpg_level = uint8_t(level);
    o.strip = uint8_t(strip);
  };
}

// A gradient plus noise of 0 to 31, from a fixed seed, so equal arguments give equal images. The
// sum wraps at 256: column 90 of row 0 with noise 0 gives 270, stored as 14. With grey_rgb the
// three samples of a pixel are equal, which makes a grey picture stored in colour.
JpegFixture textured(uint32_t w, uint32_t h, bool grey_rgb = false) {
  JpegFixture f;
  f.width = w;
  f.height = h;
  f.samples.resize(size_t(w) * h * 3);
  uint32_t seed = 12345;
  for (size_t i = 0; i < f.samples.size(); i += 3) {
    seed = seed * 1103515245u + 12345u;
    size_t px = i / 3;
    uint8_t base = uint8_t((px % w) * 3 + (px / w) * 2 + ((seed >> 16) & 31));
    f.samples[i] = base;
    f.samples[i + 1] = grey_rgb ? base : uint8_t(base / 2 + ((seed >> 8) & 15));
    f.samples[i + 2] = grey_rgb ? base : uint8_t(255 - base);
  }
  return f;
}

// Every level keeps every quantised coefficient of every corpus file that it rewrites.
class TranscodeLevels : public ::testing::TestWithParam<int> {};

TEST_P(TranscodeLevels, KeepsTheCoefficientsOfCorpusFiles) {
  const char* files[] = {
      "jpeg/edge/hopper.jpg",          "jpeg/edge/testorig.jpg",
      "jpeg/edge/testimgint.jpg",      "jpeg/edge/hopper_16bit_qtables.jpg",
      "jpeg/edge/pil_sample_cmyk.jpg", "jpeg/edge/hopper_gray.jpg",
      "jpeg/photo/flower.jpg",         "jpeg/edge/app13-multiple.jpg",
  };
  TempDir dir;
  for (const char* file : files) {
    Outcome o = run(dir, testsupport::read_bytes(testsupport::corpus_path(file)), lossless_at(GetParam()));
    EXPECT_EQ(o.job.failed, kJobOk) << file;
    // The standard tables of level 0 need not beat the file; the optimised ones do.
    if (GetParam() > 0 || o.after != o.before) {
      EXPECT_LT(o.after.size(), o.before.size()) << file;
    }
    // Passes trivially for a file left alone, so the size check above is what proves a rewrite
    // from level 1 up.
    EXPECT_TRUE(same_coefficients(o.before, o.after)) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, TranscodeLevels, ::testing::Values(0, 1, 2, 3, 4));

TEST(Transcode, LevelTwoIsProgressiveAndLevelOneSequential) {
  TempDir dir;
  std::vector<uint8_t> in = testsupport::read_bytes(testsupport::corpus_path("jpeg/photo/flower.jpg"));
  JpegCoefficients c1, c2;
  ASSERT_TRUE(testsupport::read_jpeg_coefficients(run(dir, in, lossless_at(1)).after, c1));
  ASSERT_TRUE(testsupport::read_jpeg_coefficients(run(dir, in, lossless_at(2)).after, c2));
  EXPECT_FALSE(c1.progressive);
  EXPECT_TRUE(c2.progressive);
}

TEST(Transcode, BaselineWithStandardTablesShrinksAndLosesJfif) {
  TempDir dir;
  JpegFixture f = textured(96, 64);
  std::vector<uint8_t> in = testsupport::encode_jpeg(f);
  ASSERT_EQ(testsupport::jpeg_app_segments(in).size(), 1u);  // JFIF
  Outcome o = run(dir, in, lossless_at(1));
  EXPECT_LT(o.after.size(), in.size());
  EXPECT_TRUE(testsupport::jpeg_app_segments(o.after).empty());
  EXPECT_TRUE(same_coefficients(in, o.after));
}

TEST(Transcode, ANotSmallerResultLeavesTheFileAlone) {
  TempDir dir;
  JpegFixture f = textured(64, 64);
  // The input already has optimised Huffman tables and no JFIF segment to drop, so a sequential
  // rewrite has nothing left to gain.
  f.optimize = true;
  f.write_jfif = false;
  std::vector<uint8_t> in = testsupport::encode_jpeg(f);
  Outcome o = run(dir, in, lossless_at(1));
  EXPECT_EQ(o.after, in);
  EXPECT_EQ(o.job.failed, kJobOk);
}

std::vector<uint8_t> text_segment(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

JpegFixture with_segments(unsigned exif_orientation) {
  JpegFixture f = textured(128, 96);
  std::string xmp = "http://ns.adobe.com/xap/1.0/";
  // The terminating zero belongs to the identifier but is lost when a string is built from a plain
  // literal, so it is added by hand, here and for the ICC name.
  xmp.push_back('\0');
  xmp += "<x:xmpmeta/>";
  std::string icc = "ICC_PROFILE";
  icc.push_back('\0');
  // Chunk number 1 of 1, then 13 bytes of profile: 15 in all.
  icc += std::string("\x01\x01profile-bytes", 15);
  // The name, a two-byte version (100), two two-byte flag words and the transform byte, 12 bytes
  // in all. Transform 1 declares YCbCr.
  const unsigned char adobe[] = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1};
  f.segments = {
      {0xE1, testsupport::exif_with_orientation(exif_orientation)},
      {0xE1, text_segment(xmp)},
      {0xE2, text_segment(icc)},
      {0xED, text_segment("Photoshop 3.0")},
      {0xEE, std::vector<uint8_t>(adobe, adobe + sizeof adobe)},
  };
  return f;
}

std::vector<unsigned> markers(const std::vector<uint8_t>& jpeg) {
  std::vector<unsigned> out;
  for (const JpegSegment& s : testsupport::jpeg_app_segments(jpeg)) out.push_back(s.marker);
  return out;
}

TEST(Transcode, AppSegmentsFollowTheStripLevel) {
  TempDir dir;
  struct Case {
    int strip;
    unsigned orientation;
    std::vector<unsigned> kept;
  };
  // Comparing whole marker lists checks order and repeats too. Exif and XMP are both 0xE1, so the
  // single 0xE1 at strip 1 with orientation 6 means that Exif stayed and XMP went.
  const Case cases[] = {
      {0, 6, {0xE0, 0xE1, 0xE1, 0xE2, 0xED, 0xEE}},  // everything, JFIF included
      {1, 6, {0xE1, 0xE2, 0xEE}},                    // Exif still needed, ICC, APP14
      {1, 1, {0xE2, 0xEE}},                          // a normal orientation needs no Exif
      {2, 6, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> in = testsupport::encode_jpeg(with_segments(c.orientation));
    Outcome o = run(dir, in, lossless_at(1, c.strip));
    // Without a rewrite the strip 0 case would pass for nothing, since its expected list is that
    // of the input.
    ASSERT_NE(o.after, in) << c.strip;
    EXPECT_EQ(markers(o.after), c.kept) << "strip " << c.strip << " orientation " << c.orientation;
    EXPECT_TRUE(same_coefficients(in, o.after));
    if (c.strip == 0) {
      // Carried over unchanged, in file order.
      auto a = testsupport::jpeg_app_segments(in);
      auto b = testsupport::jpeg_app_segments(o.after);
      ASSERT_EQ(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].data, b[i].data);
    }
  }
}

TEST(Transcode, AProfileSplitOverManySegmentsIsKeptWhole) {
  TempDir dir;
  std::vector<uint8_t> in = testsupport::read_bytes(testsupport::corpus_path("jpeg/edge/icc_profile_big.jpg"));
  std::vector<JpegSegment> icc_before;
  // The identifier with its zero takes 12 bytes, so a longer segment has something after the name.
  for (const JpegSegment& s : testsupport::jpeg_app_segments(in))
    if (s.marker == 0xE2 && s.data.size() > 12 && s.data[0] == 'I' && s.data[1] == 'C' && s.data[2] == 'C')
      icc_before.push_back(s);
  ASSERT_GT(icc_before.size(), 1u);
  Outcome o = run(dir, in, lossless_at(2));
  ASSERT_NE(o.after, in);
  std::vector<JpegSegment> after = testsupport::jpeg_app_segments(o.after);
  // Equal counts mean that no chunk was lost and that no other APP segment survived. The loop then
  // checks that the chunks kept their order.
  ASSERT_EQ(after.size(), icc_before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].marker, 0xE2u);
    EXPECT_EQ(after[i].data, icc_before[i].data) << i;
  }
}

TEST(Transcode, ColourCodedGreyBecomesOneComponent) {
  TempDir dir;
  for (int level : {1, 2, 3, 4}) {
    std::vector<uint8_t> in = testsupport::encode_jpeg(textured(96, 80, true));
    Outcome o = run(dir, in, lossless_at(level));
    JpegCoefficients before, after;
    ASSERT_TRUE(testsupport::read_jpeg_coefficients(in, before));
    ASSERT_TRUE(testsupport::read_jpeg_coefficients(o.after, after)) << level;
    ASSERT_EQ(after.components.size(), 1u) << level;
    // Only the chroma components may go: the luma blocks and their table must come through as they
    // were, not be encoded again.
    EXPECT_EQ(after.components[0].blocks, before.components[0].blocks);
    EXPECT_EQ(after.components[0].quant, before.components[0].quant);
    EXPECT_EQ(o.job.grey_convert, 1);
  }
}

TEST(Transcode, NostripConvertsGreyWithoutRotatingAndKeepsEverySegment) {
  TempDir dir;
  JpegFixture f = textured(96, 80, true);
  f.segments = {{0xE1, testsupport::exif_with_orientation(6)}};
  std::vector<uint8_t> in = testsupport::encode_jpeg(f);
  // Asks for rotation and for keeping all segments at once, with an Exif orientation of 6 that
  // calls for a quarter turn. The turn must not happen.
  Outcome o = run(dir, in, [](Options& opt) {
    opt.lossless = 1;
    opt.strip = 0;
    opt.rotate = 1;
  });
  JpegCoefficients before, after;
  ASSERT_TRUE(testsupport::read_jpeg_coefficients(in, before));
  ASSERT_TRUE(testsupport::read_jpeg_coefficients(o.after, after));
  ASSERT_EQ(after.components.size(), 1u);
  // A quarter turn would have made the width 80 instead of 96.
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.components[0].blocks, before.components[0].blocks);
  auto a = testsupport::jpeg_app_segments(in);
  auto b = testsupport::jpeg_app_segments(o.after);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].data, b[i].data);
}

// Broken and unusual files: each ends with its status, and a rewritten file holds exactly the
// coefficients libjpeg reads from the original.
TEST(Transcode, EdgeFilesAreLeftAloneOrRewrittenLosslessly) {
  TempDir dir;
  for (const std::string& file : testsupport::corpus_files("jpeg/edge")) {
    for (int level : {1, 4}) {
      std::vector<uint8_t> in = testsupport::read_bytes(testsupport::corpus_path(file));
      Outcome o = run(dir, in, lossless_at(level));
      // This file alone must end as failed. Any other must report kJobOk, even when nothing could
      // be gained and its bytes stay as they were.
      if (file.find("monkey12") != std::string::npos) {
        EXPECT_EQ(o.job.failed, kJobFailed) << file;
      } else {
        EXPECT_EQ(o.job.failed, kJobOk) << file;
      }
      if (o.after != in) {
        EXPECT_LT(o.after.size(), in.size()) << file;
        // A grey conversion drops components, so the comparison would report different frames for
        // a correct result.
        if (o.job.grey_convert == 0) {
          EXPECT_TRUE(same_coefficients(in, o.after)) << file << " " << level;
        }
      }
    }
  }
}

// The refusal comes from strip level 2: TranscodeLevels runs the same file at strip 1 and expects
// kJobOk. A refused job must also leave the bytes alone.
TEST(Transcode, StripRefusesCmyk) {
  TempDir dir;
  std::vector<uint8_t> in = testsupport::read_bytes(testsupport::corpus_path("jpeg/edge/pil_sample_cmyk.jpg"));
  Outcome o = run(dir, in, lossless_at(2, 2));
  EXPECT_EQ(o.job.failed, kJobRefused);
  EXPECT_EQ(o.after, in);
}

TEST(Transcode, StreamThatIsNotSmallerIsNotHandedBack) {
  std::vector<uint8_t> in = testsupport::encode_jpeg(textured(64, 64));
  Job job = make_jpeg_job(uint32_t(in.size()), lossless_at(1));
  // No process_jpeg run comes before this call, so the fields are set by hand.
  job.channels = 3;
  job.is_grey = 0;
  job.jpg_level = 1;
  job.keep_exif_orientation = 0;
  std::vector<uint8_t> out = {1, 2, 3};
  ASSERT_TRUE(transcode_jpeg(in, out, &job));
  EXPECT_LT(out.size(), in.size());
  // The same stream again cannot beat itself: nothing is handed back, the destination stays.
  job.original_size = uint32_t(out.size());
  // The three marker bytes show whether the destination was touched. A false return for lack of
  // gain is not an error, so the status must stay kJobOk.
  std::vector<uint8_t> again = {1, 2, 3};
  EXPECT_FALSE(transcode_jpeg(out, again, &job));
  EXPECT_EQ(again, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(job.failed, kJobOk);
}

}  // namespace
