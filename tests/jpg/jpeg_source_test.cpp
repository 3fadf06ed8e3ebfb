#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/engine_result.h"
#include "core/engine/jpeg_objects.h"
#include "core/engine/verify_jpeg.h"
#include "core/jpg/jpeg_driver.h"
#include "core/jpg/jpeg_inspect.h"
#include "core/jpg/jpeg_source.h"
#include "core/jpg/jpeg_transcode.h"
#include "support/jpeg_support.h"
#include "support/test_support.h"
#include "tests/jpg/jpeg_job.h"

namespace {

std::vector<uint8_t> colour_jpeg(bool progressive, bool grey = false) {
  testsupport::JpegFixture f;
  f.width = 48;
  f.height = 40;
  f.progressive = progressive;
  f.samples.resize(size_t(f.width) * f.height * 3);
  for (uint32_t y = 0; y < f.height; ++y)
    for (uint32_t x = 0; x < f.width; ++x) {
      uint8_t* p = &f.samples[(size_t(y) * f.width + x) * 3];
      p[0] = uint8_t(x * 5 + y);
      p[1] = grey ? p[0] : uint8_t(y * 6);
      p[2] = grey ? p[0] : uint8_t((x * y) & 0xFF);
    }
  if (grey) {
    f.quality = 100;
    f.sampling = 1;
  }
  return testsupport::encode_jpeg(f);
}

// The transcode encodes from the coefficients the source read once, and the check compares the
// result with them; blocks that change in memory after they were read fail the check.
TEST(JpegSource, TheCheckComparesWithTheCoefficientsReadOnce) {
  for (bool progressive : {false, true}) {
    const std::vector<uint8_t> input = colour_jpeg(progressive);
    Job job = make_jpeg_job(uint32_t(input.size()), [](Options& o) {
      o.lossless = 1;
      o.jpg_level = 4;
      o.strip = 2;
    });
    JpegSource source(input.data(), input.size(), true);
    inspect_jpeg(input, &job, &source);
    ASSERT_EQ(job.failed, kJobOk);
    ASSERT_NE(source.coefficients(), nullptr);
    std::vector<uint8_t> result;
    TranscodeChange applied;
    // Any new coding (smaller or not) is enough here.
    job.original_size = uint32_t(input.size() * 2);
    ASSERT_TRUE(transcode_jpeg(input, result, &job, &applied, &source)) << progressive;
    const Verdict v = verify_jpeg_transcode(source.view(), result.data(), result.size(), applied);
    EXPECT_TRUE(v.ok) << progressive << ": " << v.reason;
    // The same with the source read again from its bytes.
    EXPECT_TRUE(verify_jpeg_transcode(input.data(), input.size(), result.data(), result.size(), applied).ok);

    // A coefficient changed in memory after the read: the result no longer matches, and the
    // fingerprint says why.
    JBLOCKROW row = const_cast<JBLOCKROW>(source.view().comp[1].rows[2]);
    row[1][5] += 1;
    const Verdict changed = verify_jpeg_transcode(source.view(), result.data(), result.size(), applied);
    EXPECT_FALSE(changed.ok) << progressive;
    EXPECT_NE(changed.reason.find("changed in memory"), std::string::npos) << changed.reason;
  }
}

// A progressive file's grey test decodes every coefficient, so the source keeps them and the
// transcode reads nothing again; a sequential file's test reads only as far as its first
// coloured pixel and leaves the coefficients to the transcode. Either way the same answer.
TEST(JpegSource, TheGreyTestOfAProgressiveFileKeepsTheCoefficients) {
  for (bool progressive : {false, true})
    for (bool grey : {false, true}) {
      const std::vector<uint8_t> input = colour_jpeg(progressive, grey);
      Job job = make_jpeg_job(uint32_t(input.size()));
      JpegSource source(input.data(), input.size(), true);
      inspect_jpeg(input, &job, &source);
      ASSERT_EQ(job.failed, kJobOk);
      EXPECT_EQ(job.is_grey, grey ? 1 : 0) << progressive << " " << grey;
      EXPECT_EQ(source.view().components, progressive ? 3 : 0) << progressive << " " << grey;
      Job alone = make_jpeg_job(uint32_t(input.size()));
      inspect_jpeg(input, &alone);
      EXPECT_EQ(alone.is_grey, job.is_grey) << progressive << " " << grey;
    }
}

// A file whose coefficients cannot all be read (its data ends early) is left alone on the lossless
// path, whether the grey test or the transcode reads them.
TEST(JpegSource, DamagedDataLeavesTheFileAlone) {
  for (bool progressive : {false, true}) {
    std::vector<uint8_t> input = colour_jpeg(progressive);
    input.resize(input.size() * 2 / 3);
    Job job = make_jpeg_job(uint32_t(input.size()), [](Options& o) { o.lossless = 1; });
    job.quiet_warnings = 1;
    EngineResult out;
    process_jpeg(input, &job, out);
    EXPECT_TRUE(out.bytes.empty()) << progressive;
  }
}

}  // namespace
