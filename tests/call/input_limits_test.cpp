// Inputs are judged from their headers before anything is decoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/call/input_limits.h"
#include "core/call/optimise_image.h"
#include "core/engine/options.h"
#include "support/extreme_inputs.h"
#include "support/jpeg_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

// Checks which declared sizes and counts `check_input` refuses, mostly with files built in memory.
// One table holds inputs that must be refused, another holds ordinary ones that must pass, and
// corpus files are added to the second group. The last test sends the same kind of refusals
// through `optimise_image`, where the check's verdict has to surface in the `EngineResult`.
struct RefusalCase {
  const char* name;
  ImageKind kind;
  std::vector<uint8_t> bytes;
  const char* reason_part;  // the reason names the declared size or the count
};

std::vector<uint8_t> small_jpeg(bool progressive) {
  JpegFixture f;
  f.width = 64;
  f.height = 48;
  f.progressive = progressive;
  // Three samples per pixel, 3072 pixels in all. The first wraps every 256 pixels, which is four
  // rows, and the second changes every 7, so the picture is neither flat nor noise.
  for (uint32_t i = 0; i < f.width * f.height; ++i) f.samples.insert(f.samples.end(), {uint8_t(i), uint8_t(i / 7), 90});
  return encode_jpeg(f);
}

// A segment that claims a length of zero, with junk after it, right after the start marker: libjpeg
// warns and goes on to the next marker, so the frame that follows is decoded all the same.
std::vector<uint8_t> after_a_zero_length_segment(std::vector<uint8_t> jpeg) {
  const uint8_t segment[] = {0xFF, 0xE0, 0x00, 0x00, 0x7F, 0xFD, 0xC7, 0x56, 0xBB, 0x14, 0x01, 0x00};
  jpeg.insert(jpeg.begin() + 2, std::begin(segment), std::end(segment));
  return jpeg;
}

TEST(InputLimits, HostileHeadersAreRefusedWithTheDeclaredSize) {
  const RefusalCase cases[] = {
      {"PNG over the pixel limit", ImageKind::kPng, png_claiming(30000, 30000), "30000 x 30000"},
      {"PNG whose data cannot hold its rows", ImageKind::kPng, png_claiming(16000, 16000), "16000 x 16000"},
      {"baseline JPEG over the pixel limit", ImageKind::kJpeg, jpeg_claiming(60000, 60000, false), "60000 x 60000"},
      {"baseline JPEG whose data cannot hold its blocks", ImageKind::kJpeg, jpeg_claiming(16000, 16000, false),
       "16000 x 16000"},
      {"progressive JPEG whose data cannot hold its blocks", ImageKind::kJpeg, jpeg_claiming(16000, 16000, true),
       "16000 x 16000"},
      {"progressive JPEG with a scan repeated", ImageKind::kJpeg, jpeg_with_repeated_scan(64, 300), "scans"},
      {"progressive JPEG over the pixel limit after a segment of length zero", ImageKind::kJpeg,
       after_a_zero_length_segment(jpeg_claiming(30000, 30000, true)), "30000 x 30000"},
      {"animation whose frames exceed the pixel limit", ImageKind::kPng, apng_many_frames(1000, 1000, 300),
       "300 frames"},
  };
  for (const RefusalCase& c : cases) {
    const InputCheck check = check_input(c.kind, c.bytes);
    EXPECT_TRUE(check.refused) << c.name;
    EXPECT_NE(check.reason.find(c.reason_part), std::string::npos) << c.name << ": " << check.reason;
  }
}

TEST(InputLimits, OrdinaryFilesPass) {
  struct Case {
    const char* name;
    ImageKind kind;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"tall grey PNG", ImageKind::kPng, grey_blocks_png(4, 3000)},
      {"baseline JPEG", ImageKind::kJpeg, small_jpeg(false)},
      {"progressive JPEG", ImageKind::kJpeg, small_jpeg(true)},
      {"progressive JPEG after a segment of length zero", ImageKind::kJpeg, after_a_zero_length_segment(small_jpeg(true))},
      {"animation of many small frames", ImageKind::kPng, apng_many_frames(64, 64, 40)},
      {"PNG of many chunks", ImageKind::kPng, png_many_chunks(32, 3000)},
  };
  for (const Case& c : cases) {
    const InputCheck check = check_input(c.kind, c.bytes);
    EXPECT_FALSE(check.refused) << c.name << ": " << check.reason;
  }
  // Past a segment of length zero the look finds the frame libjpeg decodes.
  const std::vector<uint8_t> resumed = after_a_zero_length_segment(small_jpeg(true));
  Image decoded;
  ASSERT_TRUE(decode_jpeg(resumed, decoded));
  EXPECT_EQ(check_input(ImageKind::kJpeg, resumed).width, decoded.width);
  EXPECT_EQ(check_input(ImageKind::kJpeg, resumed).height, decoded.height);
  // Every readable file of the corpus (the deliberately broken ones aside).
  for (const char* folder : {"png/suite", "png/real", "apng", "jpeg/photo", "jpeg/orientation", "jpeg/edge"}) {
    for (const std::string& path : corpus_files(folder)) {
      const std::string name = path.substr(path.rfind('/') + 1);
      if (name[0] == 'x' || name.find("num_frames_zero") != std::string::npos || name == "ultrahdr.jpg") continue;
      const std::vector<uint8_t> bytes = read_bytes(path);
      const ImageKind kind = sniff_kind(bytes.data(), bytes.size());
      const InputCheck check = check_input(kind, bytes);
      EXPECT_FALSE(check.refused) << path << ": " << check.reason;
    }
  }
}

// The scan count is the number of start-of-scan markers, entropy-coded data stepped over.
TEST(InputLimits, ScanCountOfARepeatedScan) {
  const std::vector<uint8_t> plain = small_jpeg(true);
  const std::vector<uint8_t> repeated = jpeg_with_repeated_scan(64, 150);
  // Subtracting the count of the same file with no repeats leaves exactly the 150 added scans,
  // whatever number the encoder wrote itself.
  EXPECT_EQ(jpeg_scan_count(repeated), jpeg_scan_count(jpeg_with_repeated_scan(64, 0)) + 150);
  // The plain progressive file passes, so the refusal below comes from the repeats and not from
  // being progressive.
  EXPECT_FALSE(check_input(ImageKind::kJpeg, plain).refused);
  EXPECT_TRUE(check_input(ImageKind::kJpeg, repeated).refused);
}

// Through the engine call: refused, kept, the reason in words, counted as a failure.
TEST(InputLimits, TheCallRefusesBeforeDecoding) {
  Options options;
  init_options(options, 2);
  const EngineResult r = optimise_image(jpeg_claiming(16000, 16000, true), options);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.failure);
  EXPECT_TRUE(r.refused);
  EXPECT_TRUE(r.keep_input);
  EXPECT_NE(r.error.find("16000 x 16000"), std::string::npos) << r.error;
  const EngineResult frames = optimise_image(apng_many_frames(1000, 1000, 300), options);
  EXPECT_TRUE(frames.refused);
  // The result names the animation kApng even though it was refused.
  EXPECT_EQ(frames.kind, ImageKind::kApng);
}

}  // namespace
