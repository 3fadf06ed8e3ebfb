/*
 * Runs the trimvex binary on copies of corpus JPEGs, one parameterised case per combination of
 * file and switches, and checks the exit status together with what is left on disk. A case that
 * expects a change needs a smaller file whose coefficient blocks match the input component by
 * component, so the pixels need no decoding. The other cases need the bytes untouched, whether the
 * run was refused or had nothing to write.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/jpeg_support.h"
#include "support/test_support.h"

namespace {

using testsupport::TempDir;

struct DriverCase {
  const char* file;
  std::vector<std::string> switches;
  int exit_code;
  bool changed;
};

// GoogleTest picks this overload up by argument-dependent lookup, so a failing case is reported by
// file and switches and not as raw bytes.
void PrintTo(const DriverCase& c, std::ostream* os) {
  *os << c.file;
  for (const auto& s : c.switches) *os << " " << s;
}

class JpegDriver : public ::testing::TestWithParam<DriverCase> {};

TEST_P(JpegDriver, EndsWithTheStatusAndWritesOnlyWhenExpected) {
  const DriverCase& c = GetParam();
  TempDir dir;
  std::string path = testsupport::copy_corpus_file(c.file, dir.path());
  std::vector<uint8_t> before = testsupport::read_bytes(path);
  std::vector<std::string> args = c.switches;
  args.push_back(path);
  auto run = testsupport::run_trimvex(args);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
  std::vector<uint8_t> after = testsupport::read_bytes(path);
  if (c.changed) {
    EXPECT_LT(after.size(), before.size());
    testsupport::JpegCoefficients a, b;
    ASSERT_TRUE(testsupport::read_jpeg_coefficients(before, a));
    ASSERT_TRUE(testsupport::read_jpeg_coefficients(after, b));
    // The loop indexes both lists with the same i, so unequal counts have to stop the test here.
    ASSERT_EQ(a.components.size(), b.components.size());
    for (size_t i = 0; i < a.components.size(); ++i) EXPECT_EQ(a.components[i].blocks, b.components[i].blocks);
  } else {
    EXPECT_EQ(after, before);
  }
}

// The suffix is the position in the list, so a case inserted in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, JpegDriver,
    ::testing::Values(
        // A CMYK file needs its profile, which "-strip" would drop: refused.
        DriverCase{"jpeg/edge/pil_sample_cmyk.jpg", {"-strip"}, 2, false},
        // CMYK always goes lossless otherwise.
        DriverCase{"jpeg/edge/pil_sample_cmyk.jpg", {}, 0, true},
        // Inspection only, even for a file the later steps would refuse.
        DriverCase{"jpeg/edge/pil_sample_cmyk.jpg", {"-preview-check", "-strip"}, 0, false},
        DriverCase{"jpeg/photo/flower.jpg", {"-lossless", "-jpg-s4"}, 0, true},
        DriverCase{"jpeg/edge/monkey12.jpg", {"-lossless"}, 2, false},
        DriverCase{"jpeg/edge/testimgari.jpg", {"-lossless"}, 0, false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
