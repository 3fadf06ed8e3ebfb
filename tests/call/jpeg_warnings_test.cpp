// The JPEG library's warnings (a truncated file, say) are printed in its own words on standard
// error by the command line, and go nowhere when the call is quiet (the library API).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/call/optimise_image.h"
#include "core/engine/options.h"
#include "support/jpeg_support.h"

using namespace testsupport;

namespace {

// A textured JPEG cut short: its scan data ends early, which the library reports as a warning and
// reads on with the missing part grey.
std::vector<uint8_t> truncated_jpeg(bool progressive) {
  JpegFixture f;
  f.width = 96;
  f.height = 80;
  f.progressive = progressive;
  for (uint32_t i = 0; i < f.width * f.height; ++i)
    f.samples.insert(f.samples.end(), {uint8_t(i * 7), uint8_t(i / 5), uint8_t((i * 13) ^ (i >> 3))});
  std::vector<uint8_t> jpeg = encode_jpeg(f);
  jpeg.resize(jpeg.size() * 3 / 4);
  return jpeg;
}

TEST(JpegWarnings, PrintedOnStandardErrorUnlessTheCallIsQuiet) {
  struct Case {
    const char* name;
    bool progressive;
    bool lossless;
    bool quiet;
  } cases[] = {
      {"baseline, lossless transcode", false, true, false},
      {"baseline, lossless transcode, quiet", false, true, true},
      {"progressive, re-encoded", true, false, false},
      {"progressive, re-encoded, quiet", true, false, true},
  };
  for (const Case& c : cases) {
    Options options;
    init_options(options, 2);
    options.lossless = c.lossless;
    options.quiet_warnings = c.quiet;
    const std::vector<uint8_t> input = truncated_jpeg(c.progressive);
    testing::internal::CaptureStderr();
    optimise_image(input, options);
    const std::string printed = testing::internal::GetCapturedStderr();
    if (c.quiet)
      EXPECT_EQ(printed, "") << c.name;
    else
      EXPECT_NE(printed.find("JPEG"), std::string::npos) << c.name << ": printed \"" << printed << "\"";
  }
}

}  // namespace
