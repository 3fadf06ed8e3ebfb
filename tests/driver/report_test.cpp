// The report texts and the path lists, without running any file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/driver/path_list.h"
#include "core/driver/report_json.h"
#include "core/driver/report_text.h"
#include "core/driver/reported_batch.h"
#include "core/engine/options.h"

namespace {

// Each case pairs a raw name with the full JSON literal, outer quotes included. Broken UTF-8 gives
// one U+FFFD per byte, not one per sequence: the three bytes of an encoded surrogate become three
// replacement characters, and a sequence cut after two bytes becomes two. DEL (0x7f) is escaped
// although JSON would allow it as it is.
TEST(JsonString, EscapesWhatJsonRequiresAndReplacesBrokenUtf8) {
  struct Case {
    // Strings rather than char pointers, because the last case holds a NUL in the middle and needs
    // its explicit length of 8 to keep the bytes after it.
    std::string in, out;
  } cases[] = {
      {"plain name.png", "\"plain name.png\""},
      {"say \"hi\"\\now", "\"say \\\"hi\\\"\\\\now\""},
      {"line\nbreak\ttab\r\x01\x1f\x7f", "\"line\\nbreak\\ttab\\r\\u0001\\u001f\\u007f\""},
      {"gr\xC3\xBC\xC3\x9F \xE2\x86\x92 \xF0\x9F\x98\x80", "\"gr\xC3\xBC\xC3\x9F \xE2\x86\x92 \xF0\x9F\x98\x80\""},
      {"latin1 \xE9t\xE9", "\"latin1 \xEF\xBF\xBDt\xEF\xBF\xBD\""},
      {"overlong \xC0\xAF", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"cut \xE2\x86", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"past U+10FFFF \xF4\x90\x80\x80", "\"past U+10FFFF \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.in;
  EXPECT_TRUE(is_valid_utf8("gr\xC3\xBC\xC3\x9F"));
  EXPECT_FALSE(is_valid_utf8("\xE9"));
}

TEST(JsonString, Base64FollowsTheStandardVectors) {
  // The index is the input length: expected[n] encodes the first n letters of "foobar". Lengths 0
  // to 6 go through each padding twice or more, for example 4 letters end in "==" and 5 in "=".
  const char* expected[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
  std::string foobar = "foobar";
  for (size_t n = 0; n <= foobar.size(); ++n) EXPECT_EQ(base64(foobar.substr(0, n)), expected[n]);
  // Bytes above 0x7F have to be taken as unsigned. The 24 bits of FF FE 80 split into 63, 63, 58
  // and 0, which are '/', '/', '6' and 'A' in the standard alphabet.
  EXPECT_EQ(base64("\xFF\xFE\x80"), "//6A");
}

// The base report that the tests below change field by field. The expected texts rest on its
// numbers: 1000 to 750 bytes is a saving of 25.0%. Only kFailed gets a status, an error and an
// empty mode.
FileReport sample(FileResult result) {
  FileReport r;
  r.path = "photos/a.png";
  r.kind = "png";
  r.result = result;
  r.bytes_in = 1000;
  r.bytes_out = result == FileResult::kRewritten ? 750 : 1000;
  r.mode = result == FileResult::kFailed ? "" : "png palette 256";
  r.seconds = 1.5;
  if (result == FileResult::kFailed) {
    r.status = 2;
    r.error = "damaged";
  }
  return r;
}

// Comparing whole lines pins the field order, the three decimals of the seconds and the closing
// newline. Empty strings for mode and error come out as null, and path_base64 is null as long as
// the path is valid UTF-8.
TEST(JsonLine, HoldsEveryFieldInItsPlace) {
  EXPECT_EQ(json_line(sample(FileResult::kRewritten)),
            "{\"path\":\"photos/a.png\",\"path_base64\":null,\"kind\":\"png\",\"status\":0,\"outcome\":\"rewritten\","
            "\"bytes_in\":1000,\"bytes_out\":750,\"mode\":\"png palette 256\",\"seconds\":1.500,\"error\":null}\n");
  EXPECT_EQ(json_line(sample(FileResult::kFailed)),
            "{\"path\":\"photos/a.png\",\"path_base64\":null,\"kind\":\"png\",\"status\":2,\"outcome\":\"failed\","
            "\"bytes_in\":1000,\"bytes_out\":1000,\"mode\":null,\"seconds\":1.500,\"error\":\"damaged\"}\n");
}

// The readable path loses information, since any broken byte turns into the same U+FFFD. The
// Base64 field carries the original bytes, so the file can still be found from the report.
TEST(JsonLine, APathThatIsNotUtf8KeepsItsBytesInBase64) {
  FileReport r = sample(FileResult::kKept);
  r.path = "caf\xE9\n.png";
  std::string line = json_line(r);
  EXPECT_NE(line.find("\"path\":\"caf\xEF\xBF\xBD\\n.png\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"path_base64\":\"" + base64(r.path) + "\""), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), line.size() - 1);  // the newline in the name is escaped
}

// What the engine's result becomes in the reports: a limit or a switch combination the image
// cannot honour is a refusal, a result that failed its check is a failure like any other.
TEST(Reports, EngineResultsGetTheirOutcome) {
  struct Case {
    const char* name;
    uint8_t status;
    bool failure, refused, check_failed;
    FileResult expected;
  };
  // The status alone does not decide. "limit" and "damaged input" both have status 1 and differ in
  // the refused flag; the two cases with status 2 differ in check_failed.
  const Case cases[] = {
      {"switch combination", 0, true, false, false, FileResult::kRefused},
      {"limit", 1, true, true, false, FileResult::kRefused},
      {"CMYK under -strip", 2, true, false, false, FileResult::kRefused},
      {"result failed its check", 2, true, false, true, FileResult::kFailed},
      {"damaged input", 1, true, false, false, FileResult::kFailed},
      {"rewritten", 0, false, false, false, FileResult::kRewritten},
  };
  // One set of options serves all cases, so only the four fields copied from the case vary.
  Options options;
  init_options(options, 2);
  derive_options(options);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineResult e;
    e.kind = ImageKind::kPng;
    e.status = c.status;
    e.failure = c.failure;
    e.refused = c.refused;
    e.check_failed = c.check_failed;
    std::string error;
    EXPECT_EQ(engine_verdict(e, options, true, error), c.expected);
  }
}

// The second argument switches the wording from "saved" to "would save". A kept file shows one
// size and no percentage, and a failed one shows its error in place of sizes and mode.
TEST(TextLine, SaysWhatHappenedInOneLine) {
  EXPECT_EQ(text_line(sample(FileResult::kRewritten), false),
            "photos/a.png: 1000 -> 750 bytes, saved 25.0%, png palette 256, 1.50 s");
  EXPECT_EQ(text_line(sample(FileResult::kRewritten), true),
            "photos/a.png: 1000 -> 750 bytes, would save 25.0%, png palette 256, 1.50 s");
  EXPECT_EQ(text_line(sample(FileResult::kKept), false), "photos/a.png: 1000 bytes, kept, png palette 256, 1.50 s");
  EXPECT_EQ(text_line(sample(FileResult::kFailed), false), "photos/a.png: failed: damaged, 1.50 s");
  FileReport odd = sample(FileResult::kKept);
  // The name holds both a real newline and a backslash. Doubling the backslash keeps the escaped
  // newline distinct from a name that really contains a backslash followed by an n.
  odd.path = "two\nlines\\.png";
  EXPECT_EQ(text_line(odd, false).find('\n'), std::string::npos);
  EXPECT_EQ(display_path(odd.path), "two\\nlines\\\\.png");
}

TEST(TextLine, SummaryCountsOnlyRewrittenBytesAsSaved) {
  RunTotals totals;
  totals.add(sample(FileResult::kRewritten));
  totals.add(sample(FileResult::kKept));
  totals.add(sample(FileResult::kFailed));
  // The failed file is counted as a file, but its 1000 bytes are left out of the total: 250 saved
  // of 1000 + 1000 is 12.5%.
  EXPECT_EQ(summary_line(totals, 2.0, false),
            "trimvex: 3 files (1 rewritten, 1 kept, 1 failed, 0 refused, 0 skipped); saved 250 of 2000 bytes "
            "(12.5%) in 2.0 s");
  // What followed an image and was dropped is counted, and said.
  FileReport dropped = sample(FileResult::kRewritten);
  // These 200 bytes are part of the saving, not an addition to it: the total goes from 250 to 500,
  // and 500 of 3000 is 16.7%.
  dropped.dropped_after_image = 200;
  totals.add(dropped);
  EXPECT_EQ(summary_line(totals, 2.0, false),
            "trimvex: 4 files (2 rewritten, 1 kept, 1 failed, 0 refused, 0 skipped); saved 500 of 3000 bytes "
            "(16.7%; 200 of them dropped from after images) in 2.0 s");
}

// Under "-check=T" a file counts when it would be rewritten and lose more than T % of its size;
// a saving of exactly T % does not.
TEST(Check, AFileCountsWhenItWouldLoseMoreThanTheThreshold) {
  struct Case {
    FileResult result;
    uint64_t in, out;
    // The comparison must not round to whole percents: 3 to 2 bytes saves 33.3%, which is over 33
    // but not over 34. At 0 a single saved byte is enough, while an unchanged size does not count.
    // With -1 no file counts, not even one that is halved.
    int threshold;
    bool counts;
  } cases[] = {
      {FileResult::kRewritten, 1000, 999, 0, true},   {FileResult::kRewritten, 1000, 990, 1, false},
      {FileResult::kRewritten, 1000, 989, 1, true},   {FileResult::kRewritten, 3, 2, 33, true},
      {FileResult::kRewritten, 3, 2, 34, false},      {FileResult::kRewritten, 100, 1, 99, false},
      {FileResult::kRewritten, 1000, 1000, 0, false}, {FileResult::kKept, 1000, 1000, 0, false},
      {FileResult::kFailed, 1000, 1000, 0, false},    {FileResult::kSkipped, 0, 0, 0, false},
      {FileResult::kRewritten, 1000, 500, -1, false},
  };
  for (const Case& c : cases) {
    FileReport r = sample(c.result);
    r.bytes_in = c.in;
    r.bytes_out = c.out;
    SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out) + " at " + std::to_string(c.threshold));
    EXPECT_EQ(over_check_threshold(r, c.threshold), c.counts);
    // mark_check gives the same answer as over_check_threshold and also stores it in the report
    // together with the threshold, where the text and JSON lines pick it up.
    EXPECT_EQ(mark_check(r, c.threshold), c.counts);
    EXPECT_EQ(r.over_threshold, c.counts);
    EXPECT_EQ(r.check_threshold, c.threshold);
  }
}

TEST(Check, ReportsSayWhetherEachFileCountsAndHowManyDo) {
  FileReport over = sample(FileResult::kRewritten), within = sample(FileResult::kRewritten);
  mark_check(over, 20);
  // The size is set before the call, because the mark is worked out from the sizes the report has
  // at that moment: 10% is within 20.
  within.bytes_out = 900;
  mark_check(within, 20);
  FileReport kept = sample(FileResult::kKept);
  mark_check(kept, 20);
  EXPECT_EQ(text_line(over, true), "photos/a.png: 1000 -> 750 bytes, would save 25.0% (over the threshold), png palette 256, 1.50 s");
  EXPECT_EQ(text_line(within, true),
            "photos/a.png: 1000 -> 900 bytes, would save 10.0% (within the threshold), png palette 256, 1.50 s");
  EXPECT_EQ(text_line(kept, true), "photos/a.png: 1000 bytes, kept, png palette 256, 1.50 s");
  const std::string plain = json_line(sample(FileResult::kRewritten));
  // Cutting the last two characters, the brace and the newline, leaves room to append the new
  // field. So over_threshold comes last, and an unmarked report has no such field at all.
  EXPECT_EQ(json_line(over), plain.substr(0, plain.size() - 2) + ",\"over_threshold\":true}\n");
  const std::string kept_line = json_line(kept), ending = ",\"error\":null,\"over_threshold\":false}\n";
  // The last match has to start exactly one ending's length before the end of the line, so the
  // line ends with it.
  EXPECT_EQ(kept_line.rfind(ending), kept_line.size() - ending.size()) << kept_line;

  RunTotals totals;
  // The totals carry their own threshold, which the summary prints, apart from the marks in the
  // single reports.
  totals.check_threshold = 20;
  for (const FileReport& r : {over, within, kept}) totals.add(r);
  // The saving adds up both rewritten files, 250 + 100 = 350 of 3000 bytes, while only the one
  // over 20% is counted as a hit.
  EXPECT_EQ(summary_line(totals, 1.0, true),
            "trimvex: 3 files (2 rewritten, 1 kept, 0 failed, 0 refused, 0 skipped); would save 350 of 3000 bytes "
            "(11.7%) in 1.0 s; -check=20: 1 file would shrink by more than 20%");
  // A second hit checks the plural "files".
  totals.add(over);
  EXPECT_NE(summary_line(totals, 1.0, true).find("; -check=20: 2 files would shrink by more than 20%"), std::string::npos);
  RunTotals none;
  // A threshold of 0 is shown as plain "-check", without a number.
  none.check_threshold = 0;
  none.add(kept);
  EXPECT_NE(summary_line(none, 1.0, true).find("; -check: no file would shrink"), std::string::npos);
}

// A report written into memory, as the workers would write it.
class MemoryStream {
 public:
  MemoryStream() : file_(open_memstream(&data_, &size_)) {}
  // The stream has to be closed before the buffer is freed, since closing still flushes into it.
  // After that the buffer belongs to the caller of open_memstream.
  ~MemoryStream() {
    if (file_) std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    // data_ and size_ are only up to date after a flush or a close.
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  // Declared before file_, so that these initialisers run before open_memstream receives the two
  // addresses. The stream keeps writing through them, so the object must stay in place.
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

TEST(Reports, LinesFromManyWorkersStayWhole) {
  MemoryStream json_out, text_out;
  JsonReport json(json_out.file());
  TextReport text(text_out.file(), false, 400, false);
  std::vector<std::thread> workers;
  // t is captured by value, because the loop goes on changing it while the threads run.
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        FileReport r = sample(FileResult::kRewritten);
        // Long names with one letter per worker make a torn or mixed line show up in the checks of
        // its start and end.
        r.path = std::string(200, char('a' + t)) + std::to_string(i) + ".png";
        json.file_done(r);
        text.file_done(r);
      }
    });
  // The summary is written only after all workers have ended, so that it covers all 400 files.
  for (auto& w : workers) w.join();
  text.finish(1.0);
  std::string lines = json_out.text();
  size_t count = 0;
  // Walks from newline to newline. A tail without a newline is not counted, so a missing line end
  // makes the count fall short of 400.
  for (size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1, ++count) {
    std::string line = lines.substr(start, end - start);
    ASSERT_EQ(line.rfind("{\"path\":\"", 0), 0u) << line;
    ASSERT_EQ(line.back(), '}') << line;
  }
  EXPECT_EQ(count, 400u);
  std::string said = text_out.text();
  EXPECT_NE(said.find("trimvex: 400 files (400 rewritten, 0 kept, 0 failed, 0 refused, 0 skipped); saved 100000 of "
                      "400000 bytes (25.0%)"),
            std::string::npos);
  EXPECT_EQ(said.find('\r'), std::string::npos);  // no progress line off a terminal
}

TEST(Reports, ProgressLineOnATerminalIsRewrittenInPlaceAndClearedAtTheEnd) {
  MemoryStream out;
  // The third argument is the number of files, the 2 in "[1/2]".
  TextReport text(out.file(), true, 2, false);
  text.file_done(sample(FileResult::kRewritten));
  text.file_done(sample(FileResult::kKept));
  text.finish(1.0);
  const std::string said = out.text();
  // Carriage return plus the erase sequence wipes the progress line, then comes the file's line,
  // then a new progress line without a newline. The summary wipes the last one, so no progress
  // text is left behind.
  EXPECT_EQ(said,
            "\r\033[Kphotos/a.png: 1000 -> 750 bytes, saved 25.0%, png palette 256, 1.50 s\n[1/2] saved 250 bytes"
            "\r\033[Kphotos/a.png: 1000 bytes, kept, png palette 256, 1.50 s\n[2/2] saved 250 bytes"
            "\r\033[Ktrimvex: 2 files (1 rewritten, 1 kept, 0 failed, 0 refused, 0 skipped); saved 250 of 2000 bytes "
            "(12.5%) in 1.0 s\n");
  // A single file shows no progress line even on a terminal.
  MemoryStream single;
  TextReport one(single.file(), true, 1, false);
  one.file_done(sample(FileResult::kKept));
  EXPECT_EQ(single.text().find('\r'), std::string::npos);
}

// One NUL anywhere switches the whole list to NUL separators, and newlines then belong to the
// names. Empty entries are dropped in both forms, but spaces and a carriage return stay part of
// the name.
TEST(PathList, SplitsAtNulWhenThereIsOneElseAtNewlines) {
  struct Case {
    // The explicit length 25 keeps the NULs: 12 bytes, a NUL, 10 bytes and two NULs.
    std::string text;
    std::vector<std::string> paths;
  } cases[] = {
      {"a.png\nb c.png\n", {"a.png", "b c.png"}},
      {"a.png\n\n  b.png \r\nlast", {"a.png", "  b.png \r", "last"}},
      {std::string("new\nline.png\0sp ace.png\0\0", 25), {"new\nline.png", "sp ace.png"}},
      {std::string("\0", 1), {}},
      {"", {}},
      {"caf\xE9.png\n", {"caf\xE9.png"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_path_list(c.text), c.paths) << c.text;
}

}  // namespace
