/*
 * Checks how the program's arguments become options, exit codes and error texts. The parsing tests
 * go through parse(), which builds an argv, runs parse_command_line and, if the run goes on,
 * derive_options, and hands back both results in a Parsed. The exit code tables send argument
 * lists through outcome(), which folds those results into one number, while the other tests look
 * at single fields of the parsed CommandLine. wants_verbose and run_trimvex take a raw argv and
 * are called directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/driver/run_trimvex.h"
#include "core/driver/command_line.h"

namespace {

// Holds what the two parsing steps gave. A value of 0 or more in early is an exit code that ends
// the run; refused is then false because derive_options was not asked.
struct Parsed {
  int early;  // -1 when the run goes on
  CommandLine cl;
  bool refused;
};

// args leaves out the program name, which is put at index 0, so args[0] becomes argv[1] and
// path_positions counts from there. hw is fixed at 8 by default so that results do not depend on
// the machine running the tests.
Parsed parse(const std::vector<std::string>& args, unsigned hw = 8) {
  std::vector<const char*> argv{"trimvex"};
  // The pointers borrow the characters held by args, so args has to outlive the call below.
  for (auto& a : args) argv.push_back(a.c_str());
  Parsed p;
  p.early = parse_command_line(static_cast<int>(argv.size()), argv.data(), hw, p.cl);
  // derive_options answers true when it refuses the options. It works on p.cl.options in place, so
  // the fields seen by the tests are those after derivation.
  p.refused = p.early < 0 ? derive_options(p.cl.options) : false;
  return p;
}

// The exit code the whole run would give before any file is looked at (-1: the run goes on).
int outcome(const std::vector<std::string>& args) {
  Parsed p = parse(args);
  // An early code wins over arguments that do not fit together: "-", "a.png", "-h" gives 0,
  // although "-" with another path gives 2 without the "-h".
  if (p.early >= 0) return p.early;
  // A bad argument and a refused combination both end with 2, so a table row does not show which
  // of the two steps objected.
  return (p.cl.invalid || p.refused) ? 2 : -1;
}

// One table row: the arguments without the program name, and the number outcome() must return for
// them, where -1 means that the run goes on.
struct ExitCase {
  std::vector<std::string> args;
  int expected;
};

// Three tables are attached to this one suite, so a further table needs a prefix different from
// Table, RunSwitches and Check.
class CommandLineExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(CommandLineExit, EndsWithTheExpectedCode) { EXPECT_EQ(outcome(GetParam().args), GetParam().expected); }

// The rows sit on both sides of the limits: -q= takes 1 to 100 and -resize= takes 24 to 4096. An
// empty value is refused for these two but accepted for -process=. Number reading for -q= is
// lenient, as " 50" and "+7x" pass, while a value too large for an int is still refused. Order
// matters for help: "-help" before "-bogus" ends with 0, but "-bogus" before "-h" ends with 2.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineExit,
    ::testing::Values(ExitCase{{"-q=1", "a.png"}, -1}, ExitCase{{"-q=100", "a.png"}, -1},
                      ExitCase{{"-q=0", "a.png"}, 2}, ExitCase{{"-q=101", "a.png"}, 2},
                      ExitCase{{"-q=abc", "a.png"}, 2}, ExitCase{{"-q=", "a.png"}, 2},
                      ExitCase{{"-resize=24"}, -1}, ExitCase{{"-resize=4096"}, -1},
                      ExitCase{{"-resize=23"}, 2}, ExitCase{{"-resize=4097"}, 2}, ExitCase{{"-resize="}, 2},
                      ExitCase{{"-process=5"}, 2}, ExitCase{{"-process=-1"}, 2}, ExitCase{{"-process="}, -1},
                      ExitCase{{"-process=0"}, -1}, ExitCase{{"-q=0", "-resize=100"}, 2},
                      ExitCase{{"-l", "-q=80"}, 2}, ExitCase{{"-q=80", "-lossless"}, 2}, ExitCase{{"-l"}, -1},
                      ExitCase{{"a.png", "-h"}, 0}, ExitCase{{"-help", "-bogus"}, 0}, ExitCase{{"-bogus", "-h"}, 2},
                      ExitCase{{"-Lossless"}, 2}, ExitCase{{"-png-s5"}, 2},
                      ExitCase{{"-png-s4"}, -1}, ExitCase{{"-jpg-s0"}, -1}, ExitCase{{"-q=4000000000"}, 2},
                      ExitCase{{"-q= 50"}, -1}, ExitCase{{"-q=+7x"}, -1},
                      ExitCase{{std::string(kIdentifySwitch), "-bogus"}, kIdentifyExitCode},
                      ExitCase{{"--help"}, 0}, ExitCase{{"--version"}, 0}));

// The switches for people and scripts, and the combinations that mean nothing.
INSTANTIATE_TEST_SUITE_P(
    RunSwitches, CommandLineExit,
    ::testing::Values(ExitCase{{"-"}, -1}, ExitCase{{"-v", "-"}, -1}, ExitCase{{"-", "a.png"}, 2},
                      ExitCase{{"a.png", "-"}, 2}, ExitCase{{"-", "-"}, 2}, ExitCase{{"-json", "-"}, 2},
                      ExitCase{{"-dry-run", "-"}, 2}, ExitCase{{"-preview", "-"}, 2},
                      ExitCase{{"-files-from=list", "-"}, 2}, ExitCase{{"-files-from=-", "-"}, 2},
                      ExitCase{{"-files-from="}, 2}, ExitCase{{"-files-from=-"}, -1},
                      ExitCase{{"-dry-run", "-preview-check", "a.png"}, 2},
                      ExitCase{{"-v", "-json", "-dry-run", "a.png"}, -1}, ExitCase{{"-", "a.png", "-h"}, 0},
                      ExitCase{{"-V"}, 2}, ExitCase{{"-verbose"}, 2}, ExitCase{{"-dry"}, 2}));

// "-check" and its threshold; what it cannot be combined with; "--".
INSTANTIATE_TEST_SUITE_P(
    Check, CommandLineExit,
    ::testing::Values(ExitCase{{"-check", "a.png"}, -1}, ExitCase{{"-check=0", "a.png"}, -1},
                      ExitCase{{"-check=99", "a.png"}, -1}, ExitCase{{"-check=100", "a.png"}, 2},
                      ExitCase{{"-check=-1", "a.png"}, 2}, ExitCase{{"-check=", "a.png"}, 2},
                      ExitCase{{"-check=x", "a.png"}, 2}, ExitCase{{"-check=1.5", "a.png"}, 2},
                      ExitCase{{"-check=5%", "a.png"}, 2}, ExitCase{{"-check= 5", "a.png"}, 2},
                      ExitCase{{"-checks", "a.png"}, 2}, ExitCase{{"-check", "-"}, 2},
                      ExitCase{{"-check", "-preview", "a.png"}, 2},
                      ExitCase{{"-preview-original", "-check=5", "a.png"}, 2},
                      ExitCase{{"-preview-check", "-check", "a.png"}, 2},
                      ExitCase{{"-check", "-dry-run", "-json", "-v", "-quiet", "a.png"}, -1},
                      ExitCase{{"-check=100", "-check", "a.png"}, 2}, ExitCase{{"--"}, -1},
                      ExitCase{{"--", "-bogus", "-h", "-"}, -1}, ExitCase{{"-bogus", "--"}, 2},
                      ExitCase{{"-h", "--", "a.png"}, 0}));

// A threshold of -1 means that no check was asked for, so 0 is a real threshold, the one a bare
// "-check" sets. A bare "-check" after "-check=7" therefore gives 0 and does not keep the 7.
TEST(CommandLine, CheckTakesItsThresholdAndTheLaterOneWins) {
  EXPECT_EQ(parse({"a.png"}).cl.run.check_threshold, -1);
  EXPECT_EQ(parse({"-check", "a.png"}).cl.run.check_threshold, 0);
  EXPECT_EQ(parse({"-check=7", "a.png"}).cl.run.check_threshold, 7);
  EXPECT_EQ(parse({"-check=7", "-check"}).cl.run.check_threshold, 0);
  EXPECT_EQ(parse({"-check", "-check=99"}).cl.run.check_threshold, 99);
  EXPECT_FALSE(parse({"-check"}).cl.run.dry_run) << "-dry-run stays its own switch";
}

// Only the first "--" is a separator. In this argv it is at index 3 and is left out of the
// positions, while the second one, at index 6, is listed as a path like its neighbours.
TEST(CommandLine, EverythingAfterDoubleDashIsAPath) {
  Parsed p = parse({"-lossless", "a.png", "--", "-q=50.png", "-v", "--", "-", "-files-from=x"});
  ASSERT_LT(p.early, 0);
  EXPECT_FALSE(p.cl.invalid) << p.cl.error;
  EXPECT_EQ(p.cl.path_positions, (std::vector<int>{2, 4, 5, 6, 7, 8}));
  // "-q=50.png" stands after the separator, so it must not have been read as a quality.
  EXPECT_EQ(p.cl.options.quality_unset, 1);
  EXPECT_FALSE(p.cl.run.verbose || p.cl.run.stream || p.cl.run.has_files_from);
  const char* after[] = {"trimvex", "--", "-v"};
  const char* before[] = {"trimvex", "-v", "--", "x.png"};
  // wants_verbose reads the raw argv on its own, so it has to stop at "--" just as the parser
  // does.
  EXPECT_FALSE(wants_verbose(3, after));
  EXPECT_TRUE(wants_verbose(4, before));
}

// The switches here can be combined; "-" gets a parse of its own because it is refused next to
// another path, -json, -dry-run or -files-from=.
TEST(CommandLine, RunSwitchesAreOffByDefaultAndSetByTheirSwitch) {
  RunSwitches off = parse({"a.png"}).cl.run;
  EXPECT_FALSE(off.verbose || off.json || off.dry_run || off.stream || off.has_files_from);
  Parsed p = parse({"-v", "-json", "-dry-run", "-files-from=my list", "a.png"});
  EXPECT_TRUE(p.cl.run.verbose);
  EXPECT_TRUE(p.cl.run.json);
  EXPECT_TRUE(p.cl.run.dry_run);
  EXPECT_TRUE(p.cl.run.has_files_from);
  EXPECT_EQ(p.cl.run.files_from, "my list");
  Parsed stream = parse({"-"});
  EXPECT_TRUE(stream.cl.run.stream);
  // "-" selects the stream and is not recorded as a path.
  EXPECT_TRUE(stream.cl.path_positions.empty());
}

// When several arguments are wrong, the message is about the first: "-q=0" with "-resize=5"
// reports the quality and its rejected value.
TEST(CommandLine, SaysWhatWasWrongFirst) {
  struct Case {
    std::vector<std::string> args;
    std::string words;
  } cases[] = {
      {{"-bogus"}, "unknown switch \"-bogus\""},
      {{"-q=0", "-resize=5"}, "-q= takes a value from 1 to 100, not \"0\""},
      {{"-resize=5000"}, "-resize= takes a value from 24 to 4096"},
      {{"-", "a.png"}, "must be the only path"},
      {{"-json", "-"}, "-json cannot be used with \"-\""},
      {{"-files-from="}, "-files-from= needs a file name"},
      {{"-max-memory=8"}, "-max-memory= takes a whole number from 64 to"},
      {{"-max-memory=lots"}, "-max-memory= takes a whole number"},
      {{"-timeout=0"}, "-timeout= takes a whole number from 1 to 86400"},
      {{"-timeout=2s"}, "-timeout= takes a whole number"},
      {{"-check=100"}, "-check= takes a whole number from 0 to 99, not \"100\""},
      {{"-check", "-"}, "-check cannot be used with \"-\""},
      {{"-check", "-preview"}, "-check cannot be used with the preview switches"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    // Looks for a part of the message, so the text around these words may change without breaking
    // the test. On failure the whole message is printed.
    EXPECT_NE(p.cl.error.find(c.words), std::string::npos) << p.cl.error;
  }
  // "-v" still counts after an unknown switch, so the wish for verbose output is known even when
  // parsing fails.
  const char* with_v[] = {"trimvex", "-bogus", "-v"};
  const char* without[] = {"trimvex", "-bogus"};
  EXPECT_TRUE(wants_verbose(3, with_v));
  EXPECT_FALSE(wants_verbose(2, without));
}

// A single path is given, so these are the values left when no switch speaks. quality holds 90
// here while quality_unset is 1; code that must know whether the user chose a quality has to look
// at the second field.
TEST(CommandLine, DefaultsMatchTheTable) {
  Parsed p = parse({"x.png"});
  const Options& o = p.cl.options;
  EXPECT_EQ(o.png_enabled, 1);
  EXPECT_EQ(o.jpeg_enabled, 1);
  EXPECT_EQ(o.apng_enabled, 1);
  EXPECT_EQ(o.webp_enabled, 1);
  EXPECT_EQ(o.preview, 0);
  EXPECT_EQ(o.console_feedback, 1);
  EXPECT_EQ(o.process_level, 4);
  EXPECT_EQ(o.png_level, 255);
  EXPECT_EQ(o.jpg_level, 255);
  EXPECT_EQ(o.quality, 90);
  EXPECT_EQ(o.quality_unset, 1);
  EXPECT_EQ(o.strip, 1);
  EXPECT_EQ(o.resize, 0);
  EXPECT_EQ(o.drop_trailing, 0);
  ASSERT_EQ(p.cl.path_positions.size(), 1u);
  EXPECT_EQ(p.cl.path_positions[0], 1);
}

// Looks at the fields alone and does not ask whether the combination was refused. Each value
// differs from the default in DefaultsMatchTheTable where that test covers the field, so a switch
// that did nothing would show.
TEST(CommandLine, SwitchesSetTheirFields) {
  Parsed p = parse({"a", "-preview", "-preview-original", "-preview-check", "-png-s2", "-jpg-s3", "-q=55",
                    "-resize=300", "-srgb", "-rotate", "-noalpha", "-notime", "-no-png", "-no-jpeg", "-no-apng",
                    "-no-webp", "-quiet", "b", "-process=3", "-drop-trailing"});
  const Options& o = p.cl.options;
  EXPECT_EQ(o.preview, 1);
  EXPECT_EQ(o.preview_original, 1);
  EXPECT_EQ(o.preview_check, 1);
  EXPECT_EQ(o.png_level, 2);
  EXPECT_EQ(o.jpg_level, 3);
  EXPECT_EQ(o.quality, 55);
  EXPECT_EQ(o.quality_unset, 0);
  EXPECT_EQ(o.resize, 300);
  EXPECT_EQ(o.srgb, 1);
  EXPECT_EQ(o.rotate, 1);
  EXPECT_EQ(o.noalpha, 1);
  // "-notime" turns keep_time on: the switch name and the field have opposite senses.
  EXPECT_EQ(o.keep_time, 1);
  EXPECT_EQ(o.png_enabled, 0);
  EXPECT_EQ(o.jpeg_enabled, 0);
  EXPECT_EQ(o.apng_enabled, 0);
  EXPECT_EQ(o.webp_enabled, 0);
  EXPECT_EQ(o.console_feedback, 0);
  EXPECT_EQ(o.process_level, 3);
  EXPECT_EQ(o.drop_trailing, 1);
  // "a" is argv[1]; sixteen switches follow, so "b" is argv[18]. The two switches after it show
  // that options may come behind a path.
  EXPECT_EQ(p.cl.path_positions, (std::vector<int>{1, 18}));
}

// 0 can serve as the mark for "no limit given" because the switches refuse it: -timeout= starts at
// 1 and -max-memory= at 64.
TEST(CommandLine, LimitsAreUnsetByDefaultAndSetByTheirSwitch) {
  const Options unset = parse({"a.png"}).cl.options;
  EXPECT_EQ(unset.max_memory_mb, 0u);
  EXPECT_EQ(unset.timeout_seconds, 0u);
  Parsed p = parse({"-max-memory=500", "-timeout=2", "a.png"});
  EXPECT_FALSE(p.cl.invalid);
  EXPECT_EQ(p.cl.options.max_memory_mb, 500u);
  EXPECT_EQ(p.cl.options.timeout_seconds, 2u);
}

// strip has three states: 0 for "-nostrip", 1 when neither switch is given, and 2 for "-strip".
// Asking for it is thus distinct from the default.
TEST(CommandLine, LaterStripSwitchWins) {
  EXPECT_EQ(parse({"-strip", "-nostrip"}).cl.options.strip, 0);
  EXPECT_EQ(parse({"-nostrip", "-strip"}).cl.options.strip, 2);
}

// Without "=" the switch silences the console and leaves the quality alone, so "-q" and "-q=" must
// be told apart.
TEST(CommandLine, QAloneMeansQuiet) {
  Parsed p = parse({"-q"});
  EXPECT_EQ(p.cl.options.console_feedback, 0);
  EXPECT_EQ(p.cl.options.quality_unset, 1);
}

// hardware is the thread count reported by the machine and level the -process= value; workers and
// image are the two counts expected from them.
struct ThreadCase {
  unsigned hardware;
  int level;
  int workers;
  int image;
};

class ThreadDerivation : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(ThreadDerivation, FollowsTheLevel) {
  const ThreadCase& c = GetParam();
  std::string level = "-process=" + std::to_string(c.level);
  Parsed p = parse({level}, c.hardware);
  // Thread counts are derived only when parsing did not end the run, so stop here before comparing
  // them.
  ASSERT_LT(p.early, 0);
  EXPECT_EQ(p.cl.options.worker_threads, c.workers);
  EXPECT_EQ(p.cl.options.image_threads, c.image);
}

// The rows follow from the hardware count held between 2 and 32: 0 and 1 become 2, 8 stays 8 and
// 64 becomes 32. Level 4 gives that number to both counts, level 3 keeps it for images with 2
// workers, level 2 with 1 worker, and levels 1 and 0 use 1 for both.
INSTANTIATE_TEST_SUITE_P(
    Table, ThreadDerivation,
    ::testing::Values(ThreadCase{1, 4, 2, 2}, ThreadCase{1, 3, 2, 2}, ThreadCase{1, 2, 1, 2}, ThreadCase{1, 1, 1, 1},
                      ThreadCase{1, 0, 1, 1}, ThreadCase{0, 4, 2, 2}, ThreadCase{8, 4, 8, 8}, ThreadCase{8, 3, 2, 8},
                      ThreadCase{8, 2, 1, 8}, ThreadCase{8, 1, 1, 1}, ThreadCase{8, 0, 1, 1},
                      ThreadCase{64, 4, 32, 32}, ThreadCase{64, 3, 2, 32}, ThreadCase{64, 2, 1, 32},
                      ThreadCase{64, 1, 1, 1}, ThreadCase{64, 0, 1, 1}));

// With the program name alone, the run ends with 0 and not with the 2 of a wrong argument.
TEST(RunTrimvex, NoArgumentsEndsWithZero) {
  const char* argv[] = {"trimvex"};
  EXPECT_EQ(run_trimvex(1, argv, 4), 0);
}

}  // namespace
