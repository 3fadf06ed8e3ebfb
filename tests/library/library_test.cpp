// The library's calls: settings checked by name, one error model (status as the command line's
// exit code for the image, failed when nothing could be done, the outcome in the reports' words),
// and nothing printed on the caller's standard error.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/call/optimise_image.h"
#include "core/engine/options.h"
#include "support/extreme_inputs.h"
#include "support/test_support.h"
#include "trimvex/trimvex.h"

using namespace testsupport;

namespace {

// Calls the trimvex library on small generated images and on files in temporary folders, and
// compares its answers with tables of expected statuses, outcomes and reasons. Rows go through
// check_settings for the settings alone, optimise for bytes in memory, or optimise_file for a
// path. gradient_png supplies the image that must shrink: its 48 columns climb in steps of 5 from
// 0 to 235 and its rows are equal. Tests that need files write them into their own TempDir, but
// inside one test the rows can share a file, so a real rewrite has to come after the rows that
// need the original.
std::vector<uint8_t> gradient_png() {
  std::vector<uint8_t> samples(48 * 32 * 3);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t((i / 3) % 48 * 5);
  return encode_png(48, 32, 3, samples);
}

// One setting tried alone on top of the defaults. for_file is passed on to check_settings, because
// the same value can be fine for a file and refused for bytes: dry_run=1 appears both ways.
struct SettingCase {
  const char* name;
  int value;
  bool for_file;
  const char* reason;  // empty: accepted
};

TEST(LibrarySettings, CheckedOneByOneWithTheirNameAndRange) {
  const SettingCase cases[] = {
      {"quality", 101, false, "quality must be from 1 to 100, not 101"},
      {"quality", -1, false, "quality must be from 1 to 100, not -1"},
      {"quality", 1, false, ""},
      {"png_level", 9, false, "png_level must be from 0 to 4, not 9"},
      {"jpeg_level", -2, false, "jpeg_level must be from 0 to 4, not -2"},
      {"resize", 23, false, "resize must be from 24 to 4096, not 23"},
      {"resize", 4096, false, ""},
      {"strip", 3, false, "strip must be from 0 to 2, not 3"},
      {"threads", 33, false, "threads must be from 0 to 32, not 33"},
      {"threads", 0, false, ""},
      {"keep_time", 1, false, "keep_time only concerns files"},
      {"dry_run", 1, false, "dry_run only concerns files"},
      {"dry_run", 1, true, ""},
      {"check_threshold", 0, false, "check_threshold only concerns files"},
      {"check_threshold", 100, true, "check_threshold must be from 0 to 99, not 100"},
      {"check_threshold", 99, true, ""},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + std::to_string(c.value));
    trimvex::Settings settings;
    // Storing a value does not check its range: quality=101 is accepted here and turned down only
    // by check_settings below. A false return means the name is unknown.
    ASSERT_TRUE(trimvex::set_setting(settings, c.name, c.value));
    const std::string reason = trimvex::check_settings(settings, c.for_file);
    // The expected text has to be the start of the reason, so more words may follow it. An
    // accepted value must give exactly the empty string.
    if (*c.reason == '\0') EXPECT_EQ(reason, "");
    else EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
  }
  // Either setting passes on its own; the reason must name the pair.
  trimvex::Settings both;
  both.lossless = true;
  both.quality = 80;
  EXPECT_NE(trimvex::check_settings(both, false).find("lossless and quality"), std::string::npos);
  trimvex::Settings unused;
  // The name is misspelt on purpose: an unknown name must be reported to the caller.
  EXPECT_FALSE(trimvex::set_setting(unused, "losless", 1));
}

// One call on bytes in memory: adjust edits a fresh Settings, and the other fields say what must
// come back. A row's error also decides how strictly the reason is compared.
struct BytesCase {
  const char* what;
  std::vector<uint8_t> data;
  void (*adjust)(trimvex::Settings&);
  int status;
  trimvex::Outcome outcome;
  const char* error;  // part of the reason; empty: none
};

TEST(LibraryResults, StatusFailedAndOutcomeAgree) {
  const std::vector<uint8_t> png = gradient_png();
  // Just enough of a WebP to be recognised: a RIFF header whose little-endian size field says 60,
  // the number of bytes after the first 8, hence 68 bytes in total.
  std::vector<uint8_t> webp = {'R', 'I', 'F', 'F', 60, 0, 0, 0, 'W', 'E', 'B', 'P'};
  webp.resize(68, 0);
  const std::vector<uint8_t> text(100, 'x');
  const BytesCase cases[] = {
      {"empty", {}, [](trimvex::Settings&) {}, 1, trimvex::Outcome::failed, "too small"},
      {"not an image", text, [](trimvex::Settings&) {}, 1, trimvex::Outcome::failed, "not a PNG, JPEG or WebP"},
      {"cut PNG", std::vector<uint8_t>(png.begin(), png.begin() + 60), [](trimvex::Settings& s) { s.lossless = true; },
       2, trimvex::Outcome::failed, ""},
      {"PNG", png, [](trimvex::Settings& s) { s.lossless = true; }, 0, trimvex::Outcome::rewritten, nullptr},
      {"WebP", webp, [](trimvex::Settings&) {}, 0, trimvex::Outcome::skipped, "WebP"},
      {"PNG switched off", png, [](trimvex::Settings& s) { s.png = false; }, 0, trimvex::Outcome::skipped, "-no-png"},
      {"lossless with resize", png,
       [](trimvex::Settings& s) {
         s.lossless = true;
         s.resize = 100;
       },
       2, trimvex::Outcome::refused, "lossless processing cannot resize"},
      {"noalpha with resize", png,
       [](trimvex::Settings& s) {
         s.noalpha = true;
         s.resize = 100;
       },
       2, trimvex::Outcome::refused, "noalpha cannot be combined with resize"},
      {"quality out of range", png, [](trimvex::Settings& s) { s.quality = 101; }, 2, trimvex::Outcome::refused,
       "quality must be from 1 to 100"},
      {"a file-only setting", png, [](trimvex::Settings& s) { s.keep_time = true; }, 2, trimvex::Outcome::refused,
       "keep_time only concerns files"},
  };
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(c.what);
    trimvex::Settings settings;
    c.adjust(settings);
    const trimvex::Result r = trimvex::optimise(c.data, settings);
    EXPECT_EQ(r.status, c.status);
    // A refusal counts as failed too, since its status is 2; a skipped image has status 0 and does
    // not.
    EXPECT_EQ(r.failed, c.status != 0);
    EXPECT_EQ(r.outcome, c.outcome) << trimvex::outcome_name(r.outcome);
    EXPECT_EQ(r.bytes_in, c.data.size());
    EXPECT_EQ(r.smaller, c.outcome == trimvex::Outcome::rewritten);
    // Without a smaller result the output size repeats the input size, so a caller adding up
    // totals sees no saving for skipped, refused or failed images.
    EXPECT_EQ(r.bytes_out, r.smaller ? r.data.size() : c.data.size());
    // A null error asks for no reason at all. An empty string asks for some reason in whatever
    // words, since find("") succeeds at position 0; the cut PNG row uses this.
    if (c.error == nullptr) {
      EXPECT_EQ(r.error, "");
    } else {
      EXPECT_FALSE(r.error.empty());
      EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
  }
}

TEST(LibraryResults, FilesAnswerWithTheSameModel) {
  TempDir dir;
  const std::vector<uint8_t> png = gradient_png();
  write_bytes(dir.file("a.png"), png);
  write_bytes(dir.file("notes.Png"), png);
  write_bytes(dir.file("locked.png"), png);
  // Mode 0444 takes the write permission from everyone. The content is the same good PNG as a.png,
  // so only the permission can explain the failure.
  ASSERT_EQ(chmod(dir.file("locked.png").c_str(), 0444), 0);

  trimvex::Settings lossless;
  lossless.lossless = true;
  struct FileCase {
    std::string path;
    bool dry_run;
    int status;
    trimvex::Outcome outcome;
    const char* error;
  } cases[] = {
      {dir.file("missing.png"), false, 1, trimvex::Outcome::failed, "no such file"},
      {dir.file("locked.png"), false, 1, trimvex::Outcome::failed, "not writable"},
      {dir.file("notes.Png"), false, 0, trimvex::Outcome::skipped, "not a .png"},
      {dir.file("a.png"), true, 0, trimvex::Outcome::rewritten, ""},
      {dir.file("a.png"), false, 0, trimvex::Outcome::rewritten, ""},
  };
  // The order of the two a.png rows matters: the dry run goes first and must leave the full-size
  // file for the real run, which then replaces it.
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.path + (c.dry_run ? " dry run" : ""));
    const trimvex::FileResult r = trimvex::optimise_file(c.path, lossless, c.dry_run);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.failed, c.status != 0);
    EXPECT_EQ(r.outcome, c.outcome) << trimvex::outcome_name(r.outcome);
    EXPECT_EQ(r.dry_run, c.dry_run);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    // A dry run reports the outcome "rewritten" like a real run; replaced is what tells whether
    // the file on disk changed.
    EXPECT_EQ(r.replaced, c.outcome == trimvex::Outcome::rewritten && !c.dry_run);
    if (c.outcome == trimvex::Outcome::rewritten) {
      EXPECT_LT(r.bytes_out, r.bytes_in);
      // The size on disk settles it: still the original length after a dry run, the reported
      // bytes_out after a real one.
      EXPECT_EQ(read_bytes(c.path).size(), c.dry_run ? png.size() : r.bytes_out);
      EXPECT_NE(trimvex::report_text_line(r).find(c.dry_run ? "would save" : "saved"), std::string::npos);
      EXPECT_EQ(trimvex::report_json_line(r).rfind("{\"path\":", 0), 0u);
    }
  }
}

// A check is a dry run whose status is the command line's: 4 when the file would lose more than
// the threshold, a failure's own status whatever the threshold.
TEST(LibraryResults, ACheckTellsWithoutTouchingTheFile) {
  TempDir dir;
  const std::vector<uint8_t> png = gradient_png();
  write_bytes(dir.file("a.png"), png);
  write_bytes(dir.file("bad.png"), std::vector<uint8_t>(100, 'x'));
  trimvex::Settings settings;
  settings.lossless = true;
  const trimvex::FileResult plain = trimvex::optimise_file(dir.file("a.png"), settings, true);
  ASSERT_EQ(plain.outcome, trimvex::Outcome::rewritten);
  // Rounding down makes both neighbours certain. If 1000 bytes became 696, the loss is 30.4
  // percent and saved is 30: 29 is surely exceeded and 31 surely not, while 30 itself would hang
  // on the fraction, so it is not tried.
  const int saved = int((plain.bytes_in - plain.bytes_out) * 100 / plain.bytes_in);  // rounded down
  // With saved at 0, the row for saved - 1 would set the threshold to -1, the value a run without
  // a check reports.
  ASSERT_GT(saved, 0);
  EXPECT_EQ(plain.check_threshold, -1);
  EXPECT_FALSE(plain.over_threshold);

  struct Case {
    std::string path;
    int threshold, status;
    bool over;
  } cases[] = {
      {dir.file("a.png"), 0, 4, true},
      {dir.file("a.png"), saved - 1, 4, true},
      {dir.file("a.png"), saved + 1, 0, false},
      {dir.file("bad.png"), 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " at " + std::to_string(c.threshold));
    settings.check_threshold = c.threshold;
    // No dry_run argument is given: the threshold alone must turn the call into a dry run.
    const trimvex::FileResult r = trimvex::optimise_file(c.path, settings);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.over_threshold, c.over);
    EXPECT_EQ(r.check_threshold, c.threshold);
    EXPECT_TRUE(r.dry_run);
    EXPECT_FALSE(r.replaced);
    // Status 4 is an answer, not a failure, so failed stays false for a file over the threshold.
    EXPECT_EQ(r.failed, c.status == 1);
    const std::string json = trimvex::report_json_line(r);
    // The closing brace in the searched text requires over_threshold to be the last key of the
    // JSON line.
    EXPECT_NE(json.find(c.over ? "\"over_threshold\":true}" : "\"over_threshold\":false}"), std::string::npos) << json;
  }
  EXPECT_EQ(read_bytes(dir.file("a.png")), png);
  trimvex::Settings bytes;
  // Zero is a real threshold and not "unset", so it is enough to have the call on bytes refused.
  bytes.check_threshold = 0;
  EXPECT_NE(trimvex::optimise(png, bytes).error.find("check_threshold only concerns files"), std::string::npos);
}

// The engine call on its own prints libjpeg's warning for a truncated JPEG, as the command line
// may; through the library the same image prints nothing.
TEST(LibraryResults, LibraryWarningsNeverReachStandardError) {
  const std::vector<uint8_t> jpeg = read_bytes(corpus_path("jpeg/edge/truncated_jpeg.jpg"));
  Options options;
  init_options(options, 2);
  derive_options(options);
  // This first capture proves that the image does raise the warning; without it, the silence
  // expected from the library would prove nothing.
  testing::internal::CaptureStderr();
  optimise_image(jpeg, options);
  const std::string engine_output = testing::internal::GetCapturedStderr();
  EXPECT_NE(engine_output.find("Premature end of JPEG file"), std::string::npos) << engine_output;

  // One capture spans both library calls, on bytes and on a file, so a warning from either breaks
  // the comparison with the empty string.
  testing::internal::CaptureStderr();
  const trimvex::Result r = trimvex::optimise(jpeg);
  TempDir dir;
  // optimise_file may replace its input, so it gets a copy and the corpus image stays as it is.
  write_bytes(dir.file("cut.jpg"), jpeg);
  trimvex::optimise_file(dir.file("cut.jpg"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(r.kind, trimvex::Kind::jpeg);

  // The silence ends with the call.
  testing::internal::CaptureStderr();
  // The same engine call must warn again, which fails if a library call leaves the warnings
  // switched off for the rest of the process.
  optimise_image(jpeg, options);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Premature end"), std::string::npos);
}

}  // namespace

namespace {

// Calls that name one shared budget are held against it together, as a run's files are.
TEST(LibraryResults, ASharedBudgetIsTheBudgetOfEveryCallThatNamesIt) {
  // The capacity is given in megabytes of 2^20 bytes: 64 becomes 67108864. The settings below hold
  // the address of this object, so it has to outlive the calls that use them.
  trimvex::SharedMemoryBudget shared(64);
  EXPECT_EQ(shared.capacity_bytes(), uint64_t(64) << 20);
  trimvex::Settings settings;
  settings.memory_budget = &shared;
  settings.max_memory_mb = 100000;  // the shared budget decides
  const trimvex::Result big = trimvex::optimise(grey_blocks_png(2000, 2000), settings);
  EXPECT_EQ(big.outcome, trimvex::Outcome::refused);
  EXPECT_NE(big.error.find("memory budget of 64 MB"), std::string::npos) << big.error;
  // Same settings and same budget right after the refusal: an image with a hundredth of the pixels
  // must still fit, so the refused call may not keep the budget occupied.
  const trimvex::Result small = trimvex::optimise(grey_blocks_png(200, 200), settings);
  EXPECT_EQ(small.error, "");
}

}  // namespace
