// Runs the binary built with ThreadSanitizer on work that starts every kind of thread the engine
// has: batch workers side by side (PNG, JPEG and animations, which share the animation lock), and
// single files whose search forks OpenMP sections or whose final deflate back end splits its input over
// threads. Any report fails the test. LLVM's OpenMP runtime is made visible to ThreadSanitizer by
// its tool library libarcher; the one narrow suppression is explained in thread_race_suppressions.txt.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/apng_support.h"
#include "support/test_support.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

struct RaceCase {
  const char* name;
  std::vector<std::string> files;     // corpus files; "promoted:" takes the animation's first frame as default image, "tiled:" a grey image tiled larger
  std::vector<std::string> switches;
  bool batch;                         // pass the folder (several workers) rather than the one file
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kPromoted = "promoted:";
constexpr const char* kTiled = "tiled:";

// The search forks only for images of some size, and the corpus has no large grey photograph that
// takes the grey test: a grey suite image tiled to 320 x 256 does.
std::string place_tiled_grey(const std::string& relative, const std::string& dir) {
  Image tile;
  if (!decode_png_file(corpus_path(relative), tile) || tile.width == 0 || tile.height == 0) return "";
  constexpr uint32_t kWidth = 320, kHeight = 256;
  std::vector<uint8_t> grey;
  grey.reserve(size_t(kWidth) * kHeight);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      grey.push_back(tile.rgba[(size_t(y % tile.height) * tile.width + x % tile.width) * 4]);
  const std::string path = dir + "/tiled_" + fs::path(relative).filename().string();
  write_bytes(path, encode_png(kWidth, kHeight, 1, grey));
  return path;
}

// Conformance animations keep their default image outside the animation, which the engine refuses;
// with the first frame promoted they go through the animated path.
std::string place_file(const std::string& spec, const std::string& dir) {
  if (spec.rfind(kTiled, 0) == 0) return place_tiled_grey(spec.substr(std::string(kTiled).size()), dir);
  if (spec.rfind(kPromoted, 0) != 0) return copy_corpus_file(spec, dir);
  const std::string relative = spec.substr(std::string(kPromoted).size());
  const std::vector<uint8_t> promoted = promote_first_frame(read_bytes(corpus_path(relative)));
  if (promoted.empty()) return "";
  const std::string path = dir + "/promoted_" + fs::path(relative).filename().string();
  write_bytes(path, promoted);
  return path;
}

std::map<std::string, std::string> race_environment() {
  return {
      {"OMP_TOOL_LIBRARIES", TRIMVEX_ARCHER_LIBRARY},
      // LLVM's runtime deals sections out statically: at two threads the first two sections of the
      // base pair would share a thread and never be checked against each other. ThreadSanitizer
      // judges by ordering, not by timing, so one thread per section checks every pair.
      {"OMP_NUM_THREADS", "3"},
      // Archer says on standard output that it annotates the runtime; the test checks for that line.
      {"ARCHER_OPTIONS", "verbose=1"},
      {"TSAN_OPTIONS", std::string("suppressions=") + TRIMVEX_TSAN_SUPPRESSIONS + " halt_on_error=0 exitcode=66"},
  };
}

class ThreadRace : public ::testing::TestWithParam<RaceCase> {};

TEST_P(ThreadRace, NoDataRaceReported) {
  const RaceCase& c = GetParam();
  ASSERT_STRNE(TRIMVEX_ARCHER_LIBRARY, "") << "the race build needs clang with LLVM's OpenMP runtime";
  TempDir dir;
  std::map<std::string, std::vector<uint8_t>> before;
  for (const std::string& spec : c.files) {
    const std::string path = place_file(spec, dir.path());
    ASSERT_FALSE(path.empty()) << spec;
    before[path] = read_bytes(path);
  }
  std::vector<std::string> args = c.switches;
  if (c.batch) args.push_back(dir.path());
  else args.push_back(before.begin()->first);

  const RunResult r = run_trimvex(args, race_environment());
  EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Archer detected OpenMP application with TSan"), std::string::npos)
      << "the OpenMP runtime ran without its ThreadSanitizer annotations:\n" << r.out << r.err;
  // The run must really have done its work, or the absence of reports says nothing.
  int rewritten = 0;
  for (const auto& [path, bytes] : before) {
    const std::vector<uint8_t> after = read_bytes(path);
    EXPECT_LE(after.size(), bytes.size()) << path;
    if (after != bytes) ++rewritten;
  }
  EXPECT_GT(rewritten, 0);
}

const std::vector<std::string> kBatchFiles = {
    "png/real/Transparency.png",
    "png/real/tango-icon-address-book-new-32.png",
    "png/real/tango-icon-address-book-new-128-rsvg-convert.png",
    "png/suite/basn0g08.png",
    "png/suite/basn3p08.png",
    "png/suite/basn6a08.png",
    "png/suite/tbrn2c08.png",
    "jpeg/photo/flower.jpg",
    "jpeg/photo/flower2.jpg",
    "apng/basic_f20.png",
    "promoted:apng/blend_op_over_near_transparent.png",
    "promoted:apng/dispose_op_previous.png",
};

// The single files were chosen (by breaking on the fork and thread calls in a debugger) because at
// two image threads they reach: the base-pair and palette-trial sections (Transparency), the grey
// test's two sections (basn0g08 tiled to 320 x 256), and the photographic row-filter trial's sections
// and the final deflate encode split over two threads (kodim02).
const RaceCase kRaceCases[] = {
    {"batch_default", kBatchFiles, {"-process=4"}, true},
    {"batch_lossless", kBatchFiles, {"-process=4", "-lossless", "-png-s3"}, true},
    {"base_pair_and_palette_sections", {"png/real/Transparency.png"}, {"-lossless", "-png-s4"}, false},
    {"grey_test_sections", {"tiled:png/suite/basn0g08.png"}, {"-lossless", "-png-s3"}, false},
    {"deflate_threads", {"png/real/kodim02.png"}, {"-lossless", "-png-s3"}, false},
};

INSTANTIATE_TEST_SUITE_P(Runs, ThreadRace, ::testing::ValuesIn(kRaceCases),
                         [](const ::testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.name); });

}  // namespace
