// Hostile inputs through the real binary: each is refused in words and left byte-identical, and
// the shapes that once took minutes are optimised.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/extreme_inputs.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

TEST(ExtremeInputs, RefusalsLeaveFilesIdenticalAndSayWhy) {
  TempDir dir;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } files[] = {
      {"claims.jpg", jpeg_claiming(60000, 60000, false)},
      {"claims-progressive.jpg", jpeg_claiming(16000, 16000, true)},
      {"claims.png", png_claiming(16000, 16000)},
      {"scans.jpg", jpeg_with_repeated_scan(64, 300)},
      {"frames.png", apng_many_frames(1000, 1000, 300)},
  };
  std::vector<std::string> args = {"-json", "-v"};
  for (const auto& f : files) {
    write_bytes(dir.file(f.name), f.bytes);
    args.push_back(dir.file(f.name));
  }
  const RunResult r = run_trimvex(args);
  EXPECT_EQ(r.exit_code, 2);
  for (const auto& f : files) {
    EXPECT_EQ(read_bytes(dir.file(f.name)), f.bytes) << f.name;
    const size_t line = r.out.find(std::string("/") + f.name + "\"");
    ASSERT_NE(line, std::string::npos) << f.name;
    const std::string report = r.out.substr(line, r.out.find('\n', line) - line);
    EXPECT_NE(report.find("\"outcome\":\"refused\""), std::string::npos) << report;
    EXPECT_EQ(report.find("\"error\":null"), std::string::npos) << report;
  }
  // The text report gives the reason too.
  EXPECT_NE(r.err.find("cannot hold"), std::string::npos) << r.err;
}

// Tall and narrow images go through the whole search and come back smaller with the same pixels.
TEST(ExtremeInputs, NarrowShapesAreOptimised) {
  TempDir dir;
  for (const auto& shape : {std::pair<uint32_t, uint32_t>{1, 20000}, {16, 6000}}) {
    const std::string path = dir.file("narrow-" + std::to_string(shape.first) + ".png");
    const std::vector<uint8_t> before = grey_blocks_png(shape.first, shape.second);
    write_bytes(path, before);
    ASSERT_EQ(run_trimvex({"-png-s4", path}).exit_code, 0) << path;
    Image a, b;
    ASSERT_TRUE(decode_png(before, a));
    ASSERT_TRUE(decode_png_file(path, b));
    EXPECT_TRUE(same_visible_pixels(a, b)) << path;
    EXPECT_LE(read_bytes(path).size(), before.size()) << path;
  }
}

}  // namespace
