/*
 * Checks how files are collected, chosen by name and content, handed to a processor, and how the
 * results end up in an exit code. Fake processors replace the real ones: they note the Job they
 * were given in a shared recorder and set the outcome that a test asked for. The Dispatch fixture
 * resets that recorder and prepares options, flags and a temporary directory, and the tests then
 * call dispatch_file. File listing, the workers and exit_code are tested separately, without the
 * fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include "core/driver/batch.h"
#include "core/driver/dispatch.h"
#include "core/platform/file_replace.h"
#include "core/platform/platform.h"
#include "core/engine/job.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::write_bytes;

namespace {

// What the stand-in processors saw and do; one test at a time uses them.
struct Recorder {
  // Stays empty when no processor ran, which is how the tests recognise a skipped or refused file.
  std::string called;  // "png" or "jpeg"
  // A copy, because the Job behind the pointer belongs to the caller and may be gone when the test
  // looks.
  Job seen{};
  uint8_t set_failed = 0;
  uint8_t set_warning = 0;
  // Makes the processor offer a 40 byte result, smaller than the 200 byte inputs.
  bool shrink = false;
};
// Shared by the fakes, which receive no context argument of their own. It has no lock, so a test
// that uses several workers must not run these fakes at the same time.
Recorder recorder;

// The Job is copied before failed and warning are written, so seen shows what dispatch prepared
// and not what the fake changed.
void act(const char* kind, Job* job, EngineResult& out) {
  recorder.called = kind;
  recorder.seen = *job;
  job->failed = recorder.set_failed;
  job->warning = recorder.set_warning;
  if (recorder.shrink) out.replace_with(std::vector<uint8_t>(40, 1));
}
void fake_png(const std::vector<uint8_t>&, Job* job, EngineResult& out) { act("png", job, out); }
void fake_jpeg(const std::vector<uint8_t>&, Job* job, EngineResult& out) { act("jpeg", job, out); }
const ImageProcessors kFakes = {fake_png, fake_jpeg};

// Fills the file with 0x20 and lays head over its start, so the size can be varied without
// changing the kind. size must be at least the length of head, or the copy would run past the end.
std::vector<uint8_t> file_with(std::initializer_list<uint8_t> head, size_t size) {
  std::vector<uint8_t> b(size, 0x20);
  std::copy(head.begin(), head.end(), b.begin());
  return b;
}
const std::vector<uint8_t> kPng = file_with({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 200);
const std::vector<uint8_t> kJpeg = file_with({0xFF, 0xD8, 0xFF, 0xE0}, 200);
const std::vector<uint8_t> kRiff = file_with({'R', 'I', 'F', 'F'}, 200);

class Dispatch : public ::testing::Test {
 protected:
  // The recorder outlives a single test and has to be cleared. derive_options runs here, before
  // the test body, so options that a test changes afterwards reach dispatch_file without being
  // derived again.
  void SetUp() override {
    recorder = Recorder{};
    init_options(options, 4);
    derive_options(options);
  }
  uint8_t dispatch(const std::string& path) { return dispatch_file(path, options, flags, kFakes); }
  TempDir dir;
  Options options;
  RunFlags flags;
};

// status is the return value of dispatch_file. A status of 0 does not mean that the file was
// processed; processor tells that.
struct CandidateCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint8_t status;
  const char* processor;  // "" when nothing is processed
};

class DispatchCandidates : public Dispatch, public ::testing::WithParamInterface<CandidateCase> {};

TEST_P(DispatchCandidates, ChoosesByContentNotName) {
  const CandidateCase& c = GetParam();
  std::string path = dir.file(c.name);
  write_bytes(path, c.bytes);
  EXPECT_EQ(dispatch(path), c.status);
  EXPECT_EQ(recorder.called, c.processor);
  // A file that is passed over or too small is reported through the status alone and does not
  // raise the failure flag.
  EXPECT_EQ(flags.failure.load(), 0);
}

// The extension decides whether a file is considered, and the content decides which processor gets
// it: "photo.png" with JPEG bytes goes to the JPEG one. "png" and "PNG" are accepted but "Png" is
// not. An unaccepted name gives 0, unknown content under an accepted name gives 1. The smallest
// accepted size is 38 bytes, so 37 gives 1 and 38 is processed; three matching bytes are enough
// there to choose PNG.
INSTANTIATE_TEST_SUITE_P(
    Table, DispatchCandidates,
    ::testing::Values(CandidateCase{"a.png", kPng, 0, "png"}, CandidateCase{"a.PNG", kPng, 0, "png"},
                      CandidateCase{"a.Png", kPng, 0, ""}, CandidateCase{"a.jpeg", kJpeg, 0, "jpeg"},
                      CandidateCase{"a.JPG", kJpeg, 0, "jpeg"}, CandidateCase{"photo.png", kJpeg, 0, "jpeg"},
                      CandidateCase{"image.jpg", kPng, 0, "png"}, CandidateCase{"a.webp", kRiff, 0, ""},
                      CandidateCase{"a.WEBP", kPng, 0, "png"}, CandidateCase{"riff.png", kRiff, 0, ""},
                      CandidateCase{"a.gif", kPng, 0, ""}, CandidateCase{"noextension", kPng, 0, ""},
                      CandidateCase{"text.png", file_with({'h', 'e', 'l'}, 200), 1, ""},
                      CandidateCase{"tiny.png", file_with({0x89, 'P', 'N'}, 37), 1, ""},
                      CandidateCase{"small.png", file_with({0x89, 'P', 'N'}, 38), 0, "png"}),
    [](const auto& info) {
      // GoogleTest wants letters, digits and underscores in a test name, so "a.png" becomes
      // "a_png". Names must stay distinct after this replacement.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// The content is a good candidate, so the missing write permission is what leads to status 1
// before a processor is called.
TEST_F(Dispatch, ReadOnlyFileIsNotTouched) {
  std::string path = dir.file("ro.png");
  write_bytes(path, kPng);
  chmod(path.c_str(), 0444);
  EXPECT_EQ(dispatch(path), 1);
  EXPECT_EQ(recorder.called, "");
  EXPECT_EQ(flags.failure.load(), 0);
}

TEST_F(Dispatch, DirectoryWithAnAcceptedExtensionFailsTheSizeRule) {
  fs::create_directory(dir.file("folder.png"));
  EXPECT_EQ(dispatch(dir.file("folder.png")), 1);
}

// The same disabled file gives 0 while writable and 1 once it is read-only, which shows that
// access is checked before the kind is found to be switched off.
TEST_F(Dispatch, DisabledKindIsSkippedButSizeAndAccessComeFirst) {
  options.png_enabled = 0;
  std::string path = dir.file("a.png");
  write_bytes(path, kPng);
  EXPECT_EQ(dispatch(path), 0);
  EXPECT_EQ(recorder.called, "");
  chmod(path.c_str(), 0444);
  EXPECT_EQ(dispatch(path), 1);
}

// The fields up to noalpha are options to set; the last two say for which kind the combination is
// refused.
struct ConflictCase {
  const char* name;
  bool lossless;
  bool srgb;
  int16_t resize;
  bool noalpha;
  bool png_refused;
  bool jpeg_refused;
};

class DispatchConflicts : public Dispatch, public ::testing::WithParamInterface<ConflictCase> {};

// The options are set after derive_options has run, so the refusal has to come from dispatch_file
// itself. It can differ by kind: noalpha with resize is refused for PNG and goes ahead for JPEG.
TEST_P(DispatchConflicts, RefusalReturnsZeroAndRaisesTheFailureFlag) {
  const ConflictCase& c = GetParam();
  options.lossless = c.lossless;
  options.srgb = c.srgb;
  options.resize = c.resize;
  options.noalpha = c.noalpha;
  for (bool png : {true, false}) {
    // Flags stay raised once set, so the JPEG round needs new ones or it would inherit a refusal
    // from the PNG round.
    RunFlags fresh;
    recorder = Recorder{};
    std::string path = dir.file(png ? "a.png" : "a.jpg");
    write_bytes(path, png ? kPng : kJpeg);
    bool refused = png ? c.png_refused : c.jpeg_refused;
    EXPECT_EQ(dispatch_file(path, options, fresh, kFakes), 0);
    EXPECT_EQ(fresh.failure.load(), refused ? 1 : 0) << (png ? "png" : "jpeg");
    EXPECT_EQ(recorder.called.empty(), refused);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DispatchConflicts,
                         ::testing::Values(ConflictCase{"NoalphaResize", false, false, 300, true, true, false},
                                           ConflictCase{"LosslessSrgb", true, true, 0, false, true, true},
                                           ConflictCase{"LosslessResize", true, false, 100, false, true, true},
                                           ConflictCase{"ResizeAlone", false, false, 100, false, false, false},
                                           ConflictCase{"LosslessAlone", true, false, 0, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A single processed file can raise both flags: kJobRefused gives status 2 and the failure flag,
// and the warning raises attention independently.
TEST_F(Dispatch, OutcomeOfProcessingBecomesStatusAndFlags) {
  std::string path = dir.file("a.png");
  write_bytes(path, kPng);
  recorder.set_failed = kJobRefused;
  recorder.set_warning = 1;
  EXPECT_EQ(dispatch(path), 2);
  EXPECT_EQ(flags.failure.load(), 1);
  EXPECT_EQ(flags.attention.load(), 1);
}

// Reads the Job as it stood on entry to the processor. Before any work is done, the best size
// equals the original size, so a result has to beat 200 bytes.
TEST_F(Dispatch, JobStartsFromOptionsAndFileSize) {
  options.lossless = 1;
  options.quality = 300;  // only the low byte reaches the Job
  std::string path = dir.file("a.png");
  write_bytes(path, kPng);
  dispatch(path);
  EXPECT_EQ(recorder.seen.original_size, 200u);
  EXPECT_EQ(recorder.seen.best_size, 200u);
  EXPECT_EQ(recorder.seen.mode, kModeLossless);
  // 300 is 256 + 44, so the Job carries 44.
  EXPECT_EQ(recorder.seen.quality, 300 & 0xFF);
  EXPECT_EQ(recorder.seen.color_type, 6);
  EXPECT_EQ(recorder.seen.fingerprint_index, 255);
  EXPECT_EQ(recorder.seen.pixel_threshold, 409600u);
}

// Three cases: shrunk with keep_time, left alone with keep_time, and shrunk without it.
TEST_F(Dispatch, NotimeRestoresTheTimeOnlyWhenTheFileShrank) {
  options.keep_time = 1;
  std::string path = dir.file("a.png");
  // An old time with a nanosecond part, so that a restore which drops the fraction is noticed.
  const platform::FileTime old{1000000000, 123456789};
  for (bool shrink : {true, false}) {
    // Writing again gives both rounds the same 200 byte start, but it also sets a new time, so the
    // old one must be put back afterwards.
    write_bytes(path, kPng);
    ASSERT_TRUE(platform::restore_mtime(path, old));
    recorder.shrink = shrink;
    EXPECT_EQ(dispatch(path), 0);
    platform::FileTime now = platform::file_mtime(path);
    if (shrink) {
      EXPECT_EQ(now.seconds, old.seconds);
      EXPECT_EQ(now.nanoseconds, old.nanoseconds);
    } else {
      EXPECT_EQ(now.seconds, old.seconds);  // untouched file keeps what it had
    }
  }
  // Without -notime a rewritten file carries the time of the rewrite.
  options.keep_time = 0;
  write_bytes(path, kPng);
  platform::restore_mtime(path, old);
  recorder.shrink = true;
  dispatch(path);
  // The old time lies in 2001, so a time set by the rewrite is clearly later.
  EXPECT_GT(platform::file_mtime(path).seconds, old.seconds);
}

// The missing path is left out of the list and sets run_status to 1, but does not stop the paths
// after it. The tree adds two entries, the directory "sub" and the file in it, and not "tree"
// itself. Paths named directly do not count as tree entries, and a repeated path is kept.
TEST(FileList, KeepsCommandLineOrderAndCountsTreeEntries) {
  TempDir dir;
  fs::create_directories(dir.file("tree/sub"));
  write_bytes(dir.file("tree/sub/x.png"), kPng);
  write_bytes(dir.file("one.png"), kPng);
  FileList list = build_file_list({dir.file("one.png"), dir.file("missing.png"), dir.file("tree"), dir.file("one.png")});
  EXPECT_EQ(list.run_status, 1);
  EXPECT_EQ(list.tree_entry_count, 2u);
  ASSERT_EQ(list.files.size(), 4u);
  EXPECT_EQ(list.files[0], dir.file("one.png"));
  EXPECT_EQ(list.files[1], dir.file("tree/sub"));
  EXPECT_EQ(list.files[2], dir.file("tree/sub/x.png"));
  EXPECT_EQ(list.files[3], dir.file("one.png"));
}

// The link is listed as an entry, but x.png behind it is not, so a link cannot lead the walk out
// of the tree.
TEST(FileList, DirectoryLinksInsideATreeAreNotFollowed) {
  TempDir dir;
  fs::create_directories(dir.file("tree"));
  fs::create_directories(dir.file("elsewhere"));
  write_bytes(dir.file("elsewhere/x.png"), kPng);
  fs::create_directory_symlink(dir.file("elsewhere"), dir.file("tree/link"));
  FileList list = build_file_list({dir.file("tree")});
  EXPECT_EQ(list.files, std::vector<std::string>{dir.file("tree/link")});
}

// Files 0, 5, 10 and 15 are 10 bytes long and never reach the processor. That leaves 16, and the
// repeated entry makes 17 calls. The four small files give status 1 and the others 0, so the
// combined status is 1.
TEST(Workers, EveryEntryIsDispatchedOnceAndStatusesAreOred) {
  TempDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 20; ++i) {
    files.push_back(dir.file("f" + std::to_string(i) + ".png"));
    write_bytes(files.back(), i % 5 == 0 ? std::vector<uint8_t>(10, 0) : kPng);  // every fifth is too small
  }
  files.push_back(files[1]);  // the same file twice is processed twice
  Options options;
  init_options(options, 4);
  derive_options(options);
  RunFlags flags;
  // Atomic because several workers may count at once, and static so that the lambda can use it
  // without a capture. The value survives a repeated run of the test, hence the reset below.
  static std::atomic<int> calls;
  calls = 0;
  ImageProcessors counting = {[](const std::vector<uint8_t>&, Job*, EngineResult&) { ++calls; }, fake_jpeg};
  EXPECT_EQ(run_workers(files, options, flags, counting), 1);
  EXPECT_EQ(calls.load(), 17);
}

// paths is the number of paths given, status the combined result of the workers, and the three
// flags are what was raised along the way. would_shrink has a default so that rows not about it
// can leave it out.
struct ExitCase {
  const char* name;
  bool quiet;
  size_t paths;
  int32_t status;
  bool failure;
  bool attention;
  int code;
  bool would_shrink = false;  // "-check": a file would lose more than the threshold
};

class ExitCodes : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodes, FollowTheTable) {
  const ExitCase& c = GetParam();
  Options o;
  init_options(o, 4);
  o.console_feedback = c.quiet ? 0 : 1;
  RunFlags f;
  f.failure = c.failure;
  f.attention = c.attention;
  f.would_shrink = c.would_shrink;
  EXPECT_EQ(exit_code(o, c.paths, c.status, f), c.code);
}

// Normally a missing path gives 1, and otherwise failure (2) comes before the status, which comes
// before attention (22). In quiet mode a missing path gives 0, attention comes first and the
// failure flag does not change the code: status 3 with failure gives 3, and 22 if attention is
// raised too. In both modes a nonzero status hides would_shrink.
INSTANTIATE_TEST_SUITE_P(Table, ExitCodes,
                         ::testing::Values(ExitCase{"NoPath", false, 0, 0, false, false, 1},
                                           ExitCase{"FailureBeatsStatus", false, 1, 1, true, true, 2},
                                           ExitCase{"StatusBeatsAttention", false, 1, 1, false, true, 1},
                                           ExitCase{"Attention", false, 1, 0, false, true, 22},
                                           ExitCase{"Success", false, 1, 0, false, false, 0},
                                           ExitCase{"QuietNoPath", true, 0, 0, false, false, 0},
                                           ExitCase{"QuietAttention", true, 1, 3, true, true, 22},
                                           ExitCase{"QuietStatus", true, 1, 3, true, false, 3},
                                           // A check's own code only when nothing failed.
                                           ExitCase{"WouldShrink", false, 1, 0, false, false, kWouldShrinkExitCode, true},
                                           ExitCase{"FailureBeatsWouldShrink", false, 1, 1, true, false, 2, true},
                                           ExitCase{"NotHandledBeatsWouldShrink", false, 1, 1, false, false, 1, true},
                                           ExitCase{"QuietWouldShrink", true, 1, 0, false, false, kWouldShrinkExitCode, true},
                                           ExitCase{"QuietStatusBeatsWouldShrink", true, 1, 2, true, false, 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
