// A JPEG whose entropy-coded data is damaged is never rewritten: its coefficients are not all the
// file's own, so a "smaller" stream would only make the damage permanent.
#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace testsupport;

namespace {

TEST(JpegDamagedInput, TruncatedDataLeavesTheFileUntouched) {
  TempDir dir;
  std::string path = copy_corpus_file("jpeg/edge/truncated_jpeg.jpg", dir.path());
  std::vector<uint8_t> before = read_bytes(path);
  for (const char* level : {"-jpg-s0", "-jpg-s1", "-jpg-s4"}) {
    RunResult r = run_trimvex({"-lossless", level, path});
    EXPECT_EQ(r.exit_code, 0) << level;
    EXPECT_EQ(read_bytes(path), before) << level;
  }
}

TEST(JpegDamagedInput, LossyPathLeavesTruncatedDataUntouched) {
  TempDir dir;
  std::string path = copy_corpus_file("jpeg/edge/truncated_jpeg.jpg", dir.path());
  std::vector<uint8_t> before = read_bytes(path);
  // "-resize=" skips the quality estimate, so the lossy path always runs.
  for (const char* q : {"-q=95", "-q=70"}) {
    RunResult r = run_trimvex({q, "-resize=64", path});
    EXPECT_EQ(r.exit_code, 0) << q;
    EXPECT_EQ(read_bytes(path), before) << q;
  }
}

}  // namespace
