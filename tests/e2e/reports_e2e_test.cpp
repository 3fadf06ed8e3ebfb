// The real binary with the switches for people and scripts: "-v" and "-json" on a mixed folder,
// "-dry-run", "-" on standard input, and "-files-from=" with awkward names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "core/driver/batch.h"
#include "core/driver/report_json.h"
#include "support/apng_support.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// The fixtures are picked by what the engine does with them: under "-strip" the first two can
// shrink, the CMYK JPEG is refused and the damaged PNG fails. Swapping one for a file with another
// outcome breaks the tables below.
const std::string kShrinks = "png/suite/basn2c08.png";
const std::string kJpeg = "jpeg/edge/hopper.jpg";
const std::string kCmyk = "jpeg/edge/pil_sample_cmyk.jpg";
const std::string kDamaged = "png/broken/x_unexpected_eof.png";

// std::getline drops the newline and gives no extra empty entry for a final one, so the size
// equals the number of printed lines. Empty text gives an empty vector, on which back() must not
// be called.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The raw text of one field of a JSON line as the engine writes it (strings keep their quotes).
std::string field(const std::string& line, const std::string& name) {
  // The closing quote and the colon belong to the key, so a search for "path" does not stop at
  // "path_base64".
  const std::string key = "\"" + name + "\":";
  size_t at = line.find(key);
  // The marker carries no quotes and is not a JSON value, so a comparison with an expected value
  // fails instead of matching by chance.
  if (at == std::string::npos) return "<missing>";
  at += key.size();
  size_t end = at;
  if (line[at] == '"') {
    // A backslash skips the character after it, so an escaped quote inside a string does not end
    // it: for "a\"b" the loop stops at the third quote, not the second.
    for (end = at + 1; end < line.size() && line[end] != '"'; ++end)
      if (line[end] == '\\') ++end;
    // Steps past the closing quote, so the returned text includes both quotes and compares equal
    // to quoted().
    ++end;
  } else {
    // Numbers, null and booleans run to the next comma, or to the closing brace when the field is
    // the last one.
    end = line.find_first_of(",}", at);
  }
  return line.substr(at, end - at);
}

// Adds quotes but escapes nothing, so it suits only text that JSON writes unchanged; names with
// newlines are compared through json_string() instead.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// A folder holding one file of every outcome under "-strip"; kept.jpg is what a run already made.
struct MixedFolder {
  TempDir dir;
  // Taken once the folder is complete; the tests use it both for the input sizes and to prove that
  // a file was not touched.
  std::map<std::string, std::vector<uint8_t>> before;  // by file name
  MixedFolder() {
    copy_corpus_file(kShrinks, dir.path(), "rewritten.png");
    {
      // The preparing run works on a copy elsewhere, so the mixed folder receives only its result.
      // Since that result has been through "-strip" once, a second such run finds nothing to gain
      // and reports "kept".
      TempDir scratch;
      std::string once = copy_corpus_file(kJpeg, scratch.path(), "kept.jpg");
      // A constructor cannot use the ASSERT macros, because they return from the function; a
      // failure here is recorded and construction goes on.
      EXPECT_EQ(run_trimvex({"-strip", once}).exit_code, 0);
      write_bytes(dir.file("kept.jpg"), read_bytes(once));
    }
    copy_corpus_file(kCmyk, dir.path(), "refused.jpg");
    copy_corpus_file(kDamaged, dir.path(), "failed.png");
    // Only the first four bytes of the eight-byte PNG signature: too short to be identified, hence
    // kind "unknown" and "too small" in the table below.
    write_bytes(dir.file("tiny.png"), {0x89, 'P', 'N', 'G'});
    write_bytes(dir.file("notes.txt"), {'h', 'i'});
    // Must stay the last step, since a file added later would be absent from the snapshot and the
    // loops over it would skip that file.
    for (const auto& e : fs::directory_iterator(dir.path()))
      before[e.path().filename().string()] = read_bytes(e.path().string());
  }
  std::string file(const std::string& name) const { return dir.file(name); }
};

struct Expected {
  std::string name, outcome, kind;
  // The status of this one file in its JSON line, not the exit code of the whole run: 0 for
  // rewritten, kept and skipped, 1 for failed, 2 for refused.
  int status;
  std::string text;  // what the "-v" line says after "path: "
};
// One row for each file that MixedFolder creates. A new file there needs a row here and new counts
// in the summary text of the test below.
const Expected kMixed[] = {
    {"rewritten.png", "rewritten", "png", 0, ""},  // byte counts are checked against the file
    {"kept.jpg", "kept", "jpeg", 0, " bytes, kept"},
    {"refused.jpg", "refused", "jpeg", 2, "refused: "},
    {"failed.png", "failed", "png", 1, "failed: "},
    {"tiny.png", "failed", "unknown", 1, "failed: too small"},
    {"notes.txt", "skipped", "unknown", 0, "skipped: "},
};

TEST(Reports, VerboseAndJsonDescribeEveryFileOfAMixedFolder) {
  MixedFolder m;
  RunResult r = run_trimvex({"-strip", "-v", "-json", m.dir.path()});
  EXPECT_EQ(r.exit_code, 2);  // a file failed
  // JSON goes to standard output and the "-v" text to standard error, so the two can be requested
  // together and parsed apart.
  const std::vector<std::string> json = lines_of(r.out);
  const std::vector<std::string> text = lines_of(r.err);
  ASSERT_EQ(json.size(), std::size(kMixed)) << r.out;
  // One line per file plus the closing summary, so six files give seven lines. Being an ASSERT, it
  // also guards the back() call at the end.
  ASSERT_EQ(text.size(), std::size(kMixed) + 1) << r.err;

  uint64_t saved = 0, total_in = 0;
  for (const Expected& e : kMixed) {
    SCOPED_TRACE(e.name);
    const std::string path = m.file(e.name);
    // Lines are looked up by path, not by position, so the test does not depend on the order in
    // which files are reported.
    auto line = std::find_if(json.begin(), json.end(), [&](const std::string& l) { return field(l, "path") == quoted(path); });
    ASSERT_NE(line, json.end());
    EXPECT_EQ(field(*line, "outcome"), quoted(e.outcome));
    EXPECT_EQ(field(*line, "kind"), quoted(e.kind));
    EXPECT_EQ(field(*line, "status"), std::to_string(e.status));
    // These paths can be written as JSON strings, so the base64 form, used for names that are not
    // valid UTF-8, stays null.
    EXPECT_EQ(field(*line, "path_base64"), "null");
    // The input size has to come from the snapshot, because the run has already replaced the file
    // on disk.
    const uint64_t in = m.before[e.name].size(), out = read_bytes(path).size();
    EXPECT_EQ(field(*line, "bytes_in"), std::to_string(in));
    EXPECT_EQ(field(*line, "bytes_out"), std::to_string(out));
    // Compares two truth values: the error is null exactly for rewritten and kept files, so a
    // skipped file must also give its reason.
    EXPECT_EQ(field(*line, "error") == "null", e.outcome == "rewritten" || e.outcome == "kept");
    if (e.outcome == "rewritten") {
      EXPECT_LT(out, in);
      saved += in - out;
    } else {
      EXPECT_EQ(read_bytes(path), m.before[e.name]);
    }
    // The total in the summary covers only files that were rewritten or kept; the bytes of
    // refused, failed and skipped files are left out.
    if (e.outcome == "rewritten" || e.outcome == "kept") total_in += in;

    // rfind with position 0 can match only at the start, which makes it a "starts with" test.
    auto said = std::find_if(text.begin(), text.end(), [&](const std::string& l) { return l.rfind(path + ": ", 0) == 0; });
    ASSERT_NE(said, text.end());
    // A file going from 1000 to 800 bytes must read "1000 -> 800 bytes, saved "; a kept one of
    // 1000 bytes "1000 bytes, kept". Other outcomes are matched by the table's text alone.
    const std::string expected_text = e.outcome == "rewritten"
                                          ? std::to_string(in) + " -> " + std::to_string(out) + " bytes, saved "
                                          : e.outcome == "kept" ? std::to_string(in) + e.text : e.text;
    EXPECT_NE(said->find(": " + expected_text), std::string::npos) << *said;
  }
  const std::string summary = "trimvex: 6 files (1 rewritten, 1 kept, 2 failed, 1 refused, 1 skipped); saved " +
                              std::to_string(saved) + " of " + std::to_string(total_in) + " bytes";
  // Only the beginning is compared, so the summary may carry more text after "bytes".
  EXPECT_EQ(text.back().rfind(summary, 0), 0u) << text.back();
}

TEST(Reports, WithoutTheNewSwitchesNothingIsPrintedAndExitCodesStay) {
  // The first element names its type in full because the list's element type is deduced from it;
  // the bare braces after it offer nothing to deduce from.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"-quiet"}, {"-png-s0"}}) {
    // Both runs rewrite files, so each needs a fresh folder of its own; sharing one would hand the
    // second run files that are already optimised.
    MixedFolder plain, reported;
    std::vector<std::string> args = extra, with_reports = extra;
    args.insert(args.end(), {"-strip", plain.dir.path()});
    with_reports.insert(with_reports.end(), {"-strip", "-v", "-json", reported.dir.path()});
    RunResult quiet = run_trimvex(args);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.exit_code, run_trimvex(with_reports).exit_code) << ::testing::PrintToString(extra);
    for (const auto& [name, bytes] : plain.before)
      EXPECT_EQ(read_bytes(plain.file(name)), read_bytes(reported.file(name))) << name;
  }
}

TEST(Reports, DryRunTouchesNothingAndPredictsTheRealRun) {
  MixedFolder m;
  std::map<std::string, fs::file_time_type> times;
  // Timestamps are compared as well as bytes, so writing identical content back would also count
  // as touching a file.
  for (const auto& [name, bytes] : m.before) times[name] = fs::last_write_time(m.file(name));
  RunResult dry = run_trimvex({"-strip", "-dry-run", "-json", "-v", m.dir.path()});
  for (const auto& [name, bytes] : m.before) {
    EXPECT_EQ(read_bytes(m.file(name)), bytes) << name;
    EXPECT_EQ(fs::last_write_time(m.file(name)), times[name]) << name;
  }
  EXPECT_NE(lines_of(dry.err).back().find("would save"), std::string::npos);
  // Runs on the same folder as the dry run, which is a fair comparison only because the loop above
  // has shown that the files are unchanged.
  RunResult real = run_trimvex({"-strip", "-json", m.dir.path()});
  EXPECT_EQ(dry.exit_code, real.exit_code);
  std::vector<std::string> dry_lines = lines_of(dry.out), real_lines = lines_of(real.out);
  ASSERT_EQ(dry_lines.size(), real_lines.size());
  // Sorting both reports by path pairs the same file at each index, whatever order either run
  // printed.
  auto by_path = [](const std::string& a, const std::string& b) { return field(a, "path") < field(b, "path"); };
  std::sort(dry_lines.begin(), dry_lines.end(), by_path);
  std::sort(real_lines.begin(), real_lines.end(), by_path);
  for (size_t i = 0; i < dry_lines.size(); ++i) {
    for (const char* name : {"path", "outcome", "status", "bytes_in", "bytes_out", "mode", "error"})
      EXPECT_EQ(field(dry_lines[i], name), field(real_lines[i], name)) << name << " in " << real_lines[i];
  }
}

std::vector<uint8_t> small_animation() {
  // A fixed seed gives the same pixels on every run; the unsigned arithmetic below wraps by
  // definition.
  uint32_t state = 7;
  std::vector<FixtureFrame> frames;
  for (int k = 0; k < 3; ++k) {
    std::vector<uint8_t> px;
    for (int i = 0; i < 16 * 16; ++i) {
      state = state * 1103515245u + 12345u;
      // Uses the upper bits because the low bits of such a generator repeat after short periods.
      // The result lies in 0 to 11.
      const uint8_t c = uint8_t((state >> 16) % 12);
      // All values fit a byte: c = 11 in the last frame (k = 2) gives 220, 101, 120. With 12
      // values of c, a frame has at most 12 colours.
      px.insert(px.end(), {uint8_t(c * 20), uint8_t(200 - c * 9), uint8_t(k * 60), 255});
    }
    frames.push_back({0, 0, 16, 16, 1, 10, 0, 0, px});
  }
  return build_apng(16, 16, 4, frames);
}

TEST(Stream, StandardInputGivesTheBytesAFileRunGives) {
  TempDir dir;
  struct Case {
    std::string name;
    std::vector<uint8_t> input;
  } cases[] = {
      {"still.png", read_bytes(corpus_path(kShrinks))},
      {"photo.jpg", read_bytes(corpus_path(kJpeg))},
      {"animation.png", small_animation()},
      {"damaged.png", read_bytes(corpus_path(kDamaged))},  // fails: the input comes back unchanged
      {"tiny.png", {0x89, 'P', 'N', 'G', 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two copies of the same bytes: one is fed to standard input and stays as it is, the other is
    // rewritten in place by the file run.
    const std::string input = dir.file("in-" + c.name), file = dir.file(c.name);
    write_bytes(input, c.input);
    write_bytes(file, c.input);
    RunResult streamed = run_trimvex({"-"}, {}, 0, input);
    RunResult on_file = run_trimvex({file});
    EXPECT_EQ(streamed.exit_code, on_file.exit_code);
    // Compared as bytes, since the image arrives on standard output and may contain zeros.
    EXPECT_EQ(std::vector<uint8_t>(streamed.out.begin(), streamed.out.end()), read_bytes(file));
    EXPECT_EQ(streamed.err, "");
    // The two failing inputs come back at their original size, so only the others must shrink.
    if (c.name != "damaged.png" && c.name != "tiny.png") {
      EXPECT_LT(streamed.out.size(), c.input.size());
    }
  }
  // "-v" speaks on standard error only.
  const std::string input = dir.file("in-still.png");
  RunResult verbose = run_trimvex({"-v", "-"}, {}, 0, input);
  // The loop has already optimised still.png, so it serves as the expected output here, while
  // in-still.png still holds the original bytes.
  EXPECT_EQ(std::vector<uint8_t>(verbose.out.begin(), verbose.out.end()), read_bytes(dir.file("still.png")));
  EXPECT_EQ(verbose.err.rfind("-: " + std::to_string(read_bytes(input).size()) + " -> ", 0), 0u) << verbose.err;
}

TEST(FilesFrom, NulSeparatedNamesWithSpacesNewlinesAndOtherBytes) {
  TempDir dir;
  // "\xE9" followed by a dot is not valid UTF-8, which forces the base64 path in the JSON; the
  // newline would split the name if the list were read line by line.
  const std::vector<std::string> names = {"with space.png", "new\nline.png", "caf\xE9.png", "-dash.png"};
  std::string nul_list, line_list;
  for (const std::string& name : names) {
    copy_corpus_file(kShrinks, dir.path(), name);
    // Appends a char, which adds a real zero byte; the string literal "\0" would add nothing and
    // the names would run together.
    nul_list += dir.file(name) + '\0';
  }
  const uint64_t original = read_bytes(corpus_path(kShrinks)).size();
  write_bytes(dir.file("list"), std::vector<uint8_t>(nul_list.begin(), nul_list.end()));

  RunResult r = run_trimvex({"-json", "-files-from=" + dir.file("list")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> json = lines_of(r.out);
  ASSERT_EQ(json.size(), names.size()) << r.out;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_LT(read_bytes(dir.file(name)).size(), original);
    const std::string path = dir.file(name);
    // Decides which field identifies the file: "path" with JSON escapes when the whole path is
    // valid UTF-8, otherwise "path_base64".
    const bool utf8 = is_valid_utf8(path);
    auto line = std::find_if(json.begin(), json.end(), [&](const std::string& l) {
      return utf8 ? field(l, "path") == json_string(path) : field(l, "path_base64") == quoted(base64(path));
    });
    ASSERT_NE(line, json.end()) << r.out;
    EXPECT_EQ(field(*line, "outcome"), "\"rewritten\"");
  }

  // The same list on standard input; every file is already as small as it gets now.
  RunResult again = run_trimvex({"-v", "-files-from=-"}, {}, 0, dir.file("list"));
  EXPECT_EQ(again.exit_code, 0);
  // Four names and the summary make five lines, which holds only because the newline inside a name
  // is printed as backslash and n.
  EXPECT_EQ(lines_of(again.err).size(), names.size() + 1) << again.err;
  EXPECT_NE(again.err.find("with space.png: "), std::string::npos);
  EXPECT_NE(again.err.find("new\\nline.png: "), std::string::npos);

  // One a line, beside a path on the command line; a missing list is a bad command line.
  copy_corpus_file(kShrinks, dir.path(), "a.png");
  copy_corpus_file(kShrinks, dir.path(), "b.png");
  write_bytes(dir.file("lines"), {});
  // The second newline leaves a blank line, which must be passed over and not taken for a path, or
  // the exit code would not be 0.
  std::string lines = dir.file("b.png") + "\n\n";
  write_bytes(dir.file("lines"), std::vector<uint8_t>(lines.begin(), lines.end()));
  EXPECT_EQ(run_trimvex({dir.file("a.png"), "-files-from=" + dir.file("lines")}).exit_code, 0);
  EXPECT_LT(read_bytes(dir.file("a.png")).size(), original);
  EXPECT_LT(read_bytes(dir.file("b.png")).size(), original);
  // A list that cannot be read gives exit code 2, while a readable but empty one gives 1, as the
  // last check shows.
  RunResult missing = run_trimvex({"-files-from=" + dir.file("nope"), "-v"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("cannot read the list"), std::string::npos);
  write_bytes(dir.file("empty"), {});
  EXPECT_EQ(run_trimvex({"-files-from=" + dir.file("empty")}).exit_code, 1);  // no path at all
}

// "-check": the exit code says whether a file would lose more than the threshold, a failure
// keeps its own code, and no file is touched whatever the outcome.
TEST(Check, ExitCodesFollowTheTableAndNoFileIsTouched) {
  TempDir dir;
  const std::string shrinks = copy_corpus_file(kShrinks, dir.path(), "shrinks.png");  // 17.9 % losslessly
  // Optimised with the same "-lossless" switch that the cases use, so nothing is left for them to
  // gain.
  const std::string optimised = copy_corpus_file(kShrinks, dir.path(), "optimised.png");
  ASSERT_EQ(run_trimvex({"-lossless", optimised}).exit_code, 0);
  const std::string damaged = copy_corpus_file(kDamaged, dir.path(), "damaged.png");
  const std::string tiny = dir.file("tiny.png");
  write_bytes(tiny, {0x89, 'P', 'N', 'G'});
  // Never created, and therefore left out of the snapshot below.
  const std::string missing = dir.file("missing.png");
  std::map<std::string, std::vector<uint8_t>> before;
  for (const std::string& path : {shrinks, optimised, damaged, tiny}) before[path] = read_bytes(path);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    // A failure's 2 or 1 takes precedence over kWouldShrinkExitCode. With 17.9 % to gain,
    // shrinks.png is over "-check=10" but within "-check=50"; without a number, the gain alone is
    // enough.
    int code;
  } cases[] = {
      {"nothing shrinks", {"-check", "-lossless", optimised}, 0},
      {"something shrinks", {"-check", "-lossless", optimised, shrinks}, kWouldShrinkExitCode},
      {"over the threshold", {"-check=10", "-lossless", shrinks}, kWouldShrinkExitCode},
      {"within the threshold", {"-check=50", "-lossless", shrinks}, 0},
      {"a folder", {"-check", "-lossless", dir.path()}, 2},  // it holds the damaged file
      {"a failure beside a shrink", {"-check", "-lossless", shrinks, damaged}, 2},
      {"a file not handled beside a shrink", {"-check", "-lossless", tiny, shrinks}, 1},
      {"a missing path beside a shrink", {"-check", "-lossless", missing, shrinks}, 1},
      {"quiet", {"-check", "-quiet", "-lossless", shrinks}, kWouldShrinkExitCode},
      {"quiet beside a file not handled", {"-check", "-quiet", "-lossless", tiny, shrinks}, 1},
      {"with the dry run's own switch", {"-check", "-dry-run", "-lossless", shrinks}, kWouldShrinkExitCode},
      {"a threshold too high", {"-check=100", shrinks}, 2},
      {"a threshold that is no number", {"-check=ten", shrinks}, 2},
      {"an empty threshold", {"-check=", shrinks}, 2},
      {"a preview switch", {"-check", "-preview", shrinks}, 2},
      {"standard input", {"-check", "-"}, 2},
  };
  // All cases share the same files, which works because "-check" writes nothing; the snapshot is
  // compared after each case, so a violation shows up under the case that caused it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the case ending in "-" gets a file on standard input.
    RunResult r = run_trimvex(c.args, {}, 0, c.args.back() == "-" ? shrinks : "");
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_EQ(r.out, "");
    // Without "-v" or "-json" the exit code is the only answer, even for a malformed threshold.
    EXPECT_EQ(r.err, "");
    for (const auto& [path, bytes] : before) EXPECT_EQ(read_bytes(path), bytes) << path;
  }
}

TEST(Check, VerboseAndJsonNameTheFilesThatCount) {
  TempDir dir;
  const std::string shrinks = copy_corpus_file(kShrinks, dir.path(), "shrinks.png");
  const std::string jpeg = copy_corpus_file(kJpeg, dir.path(), "photo.jpg");  // about 1 % losslessly
  const std::string damaged = copy_corpus_file(kDamaged, dir.path(), "damaged.png");
  // The threshold of 5 lies between the two gains: about 17.9 % for the PNG and about 1 % for the
  // JPEG. The damaged file fails, which decides the exit code.
  RunResult r = run_trimvex({"-check=5", "-lossless", "-v", "-json", shrinks, jpeg, damaged});
  EXPECT_EQ(r.exit_code, 2) << "the failure is not hidden";
  const std::vector<std::string> json = lines_of(r.out);
  ASSERT_EQ(json.size(), 3u) << r.out;
  for (const std::string& line : json) {
    const std::string path = field(line, "path");
    // field() keeps the quotes, hence quoted() on the other side. The damaged file is also
    // expected to say false, as it has no gain to measure.
    EXPECT_EQ(field(line, "over_threshold"), path == quoted(shrinks) ? "true" : "false") << line;
  }
  EXPECT_NE(r.err.find(shrinks + ": "), std::string::npos);
  EXPECT_NE(r.err.find("(over the threshold)"), std::string::npos) << r.err;
  // 6412 is the size of the JPEG fixture in bytes; replacing that corpus file means changing this
  // number.
  EXPECT_NE(r.err.find(jpeg + ": 6412 -> "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(within the threshold)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(damaged + ": failed: "), std::string::npos) << r.err;
  EXPECT_NE(lines_of(r.err).back().find("; -check=5: 1 file would shrink by more than 5%"), std::string::npos) << r.err;
  // Without -check the lines carry no verdict.
  RunResult plain = run_trimvex({"-dry-run", "-lossless", "-json", shrinks});
  EXPECT_EQ(plain.out.find("over_threshold"), std::string::npos) << plain.out;
}

TEST(Reports, BadCommandLineIsExplainedOnlyUnderVerbose) {
  TempDir dir;
  const std::string png = copy_corpus_file(kShrinks, dir.path());
  const std::vector<uint8_t> before = read_bytes(png);
  struct Case {
    std::vector<std::string> args;
    std::string words;
  } cases[] = {
      {{"-", png}, "must be the only path"},
      {{"-bogus", png}, "unknown switch"},
      {{"-dry-run", "-preview", png}, "preview"},
      {{"-lossless", "-q=50", png}, "-lossless cannot be combined with -q="},
      {{"-check=101", png}, "-check= takes a whole number from 0 to 99"},
      {{"-check", "-preview-check", png}, "-check cannot be used with the preview switches"},
  };
  // Each command line runs twice, first silently and then with "-v": the exit code stays 2 and
  // only the second run explains itself, on standard error.
  for (const Case& c : cases) {
    RunResult silent = run_trimvex(c.args);
    EXPECT_EQ(silent.exit_code, 2);
    EXPECT_EQ(silent.err, "");
    std::vector<std::string> verbose_args = c.args;
    // Added after the path, so "-v" must take effect wherever it stands, even when an earlier
    // argument is the one rejected.
    verbose_args.push_back("-v");
    RunResult explained = run_trimvex(verbose_args);
    EXPECT_EQ(explained.exit_code, 2);
    EXPECT_EQ(explained.out, "");
    EXPECT_NE(explained.err.find(c.words), std::string::npos) << explained.err;
  }
  // Checked once after all the runs: a rejected command line must stop before any file is
  // processed.
  EXPECT_EQ(read_bytes(png), before);
}

}  // namespace
