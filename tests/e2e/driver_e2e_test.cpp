// The real binary over temporary trees: exit codes, and files that must stay untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "core/driver/command_line.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

const std::string kPngFile = "png/suite/basn2c08.png";

// The test creates no x.png: a missing path ends with 1 in MissingPathBesideAGoodFile, so the 2
// expected here belongs to the refused switches. Both streams must stay empty, even for a refusal.
TEST(DriverEndToEnd, CommandLineEndsWithoutOutput) {
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{}, 0},
      {{"-h"}, 0},
      {{"-bogus"}, 2},
      {{"-q=101", "x.png"}, 2},
      {{"-lossless", "-q=80", "x.png"}, 2},
      {{kIdentifySwitch}, kIdentifyExitCode},
      {{"-png-s1"}, 1},
      {{"-quiet"}, 0},
  };
  for (const Case& c : cases) {
    RunResult r = run_trimvex(c.args);
    EXPECT_EQ(r.exit_code, c.code) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

TEST(DriverEndToEnd, HelpAndVersionPrintToStandardOutput) {
  RunResult help = run_trimvex({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: trimvex"), std::string::npos);
  RunResult version = run_trimvex({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(version.out.rfind("trimvex ", 0), 0u);
}

// The missing path comes first and sets the exit code to 1; the good file after it must still
// decode, whether or not it was rewritten.
TEST(DriverEndToEnd, MissingPathBesideAGoodFile) {
  TempDir dir;
  std::string png = copy_corpus_file(kPngFile, dir.path());
  RunResult r = run_trimvex({dir.file("missing.png"), png});
  EXPECT_EQ(r.exit_code, 1);
  Image img;
  EXPECT_TRUE(decode_png_file(png, img));
}

TEST(DriverEndToEnd, TreesAndSkippedEntries) {
  TempDir dir;
  fs::create_directories(dir.file("empty"));
  fs::create_directories(dir.file("nested/sub"));
  copy_corpus_file(kPngFile, dir.file("nested/sub"));
  EXPECT_EQ(run_trimvex({dir.file("empty")}).exit_code, 0);
  EXPECT_EQ(run_trimvex({dir.file("nested")}).exit_code, 0);
}

TEST(DriverEndToEnd, FilesThatAreNotHandledStayUntouched) {
  TempDir dir;
  // 37 bytes of 0x89. With P and N set, only the first three bytes agree with the PNG signature,
  // whose fourth is G.
  std::vector<uint8_t> tiny(37, 0x89);
  tiny[1] = 'P';
  tiny[2] = 'N';
  write_bytes(dir.file("tiny.png"), tiny);
  std::string readonly = copy_corpus_file(kPngFile, dir.path(), "readonly.png");
  chmod(readonly.c_str(), 0444);
  std::vector<uint8_t> riff(64, 0);
  // The content says RIFF while the name says PNG. This counts as skipped, with exit code 0, and
  // not as a failure.
  riff[0] = 'R', riff[1] = 'I', riff[2] = 'F', riff[3] = 'F';
  write_bytes(dir.file("sound.png"), riff);
  // Same picture as readonly.png but writable, so only the mixed-case extension can be why it is
  // left alone.
  std::string mixed = copy_corpus_file(kPngFile, dir.path(), "mixed.Png");

  struct Case {
    std::string path;
    int code;
  } cases[] = {{dir.file("tiny.png"), 1}, {readonly, 1}, {dir.file("sound.png"), 0}, {mixed, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> before = read_bytes(c.path);
    EXPECT_EQ(run_trimvex({c.path}).exit_code, c.code) << c.path;
    EXPECT_EQ(read_bytes(c.path), before) << c.path;
  }
}

TEST(DriverEndToEnd, RefusedCombinationEndsWithTwoAndTouchesNothing) {
  TempDir dir;
  std::string png = copy_corpus_file(kPngFile, dir.path());
  std::vector<uint8_t> before = read_bytes(png);
  // The first element spells out its type so that the list can be deduced. args is a copy because
  // the elements of an initializer list are const and the path has to be appended.
  for (auto args : {std::vector<std::string>{"-lossless", "-resize=100"}, {"-lossless", "-srgb"}, {"-noalpha", "-resize=100"}}) {
    args.push_back(png);
    EXPECT_EQ(run_trimvex(args).exit_code, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(read_bytes(png), before);
  }
}

}  // namespace
