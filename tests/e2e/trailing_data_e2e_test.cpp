// The real binary on files that hold data after their image: motion photos keep their video (read
// back by exiftool) and the XMP that locates it, second pictures and unknown data keep the whole
// file, padding goes; "-drop-trailing" drops everything after the image and says so.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/jpeg_support.h"
#include "support/test_support.h"
#include "support/trailer_support.h"

namespace {

using namespace testsupport;

// Each value picks a branch of the switch in TrailingDataRun. kCarried demands a smaller image
// with the trailer behind it byte for byte, kLeftAlone an output equal to the input, and
// kPaddingDropped a file that ends where its image ends.
enum class Fate { kCarried, kLeftAlone, kPaddingDropped };
// Selects the exiftool tag for the read-back. Only kCarried rows get that far, so kNone marks the
// rows from which no video is read.
enum class Extract { kNone, kEmbeddedVideo, kSamsungVideo };

struct Row {
  const char* name;
  TrailerFile (*make)();
  Fate fate;
  const char* words;  // what the reports call the data after the image
  Extract extract;
};

// The Padding words start with their byte count because that check joins them directly to "dropped
// ". The other rows leave the size out, and their words are searched for on their own.
const Row kRows[] = {
    {"GoogleMotionPhoto", google_motion_photo, Fate::kCarried, "after its image: a motion photo video",
     Extract::kEmbeddedVideo},
    {"MicroVideoOffset", micro_video_photo, Fate::kCarried, "after its image: a motion photo video",
     Extract::kEmbeddedVideo},
    {"SamsungTrailer", samsung_motion_photo, Fate::kCarried, "after its image: a Samsung motion photo video",
     Extract::kSamsungVideo},
    {"MultiPicture", mpo_file, Fate::kLeftAlone, "after its image: a second picture", Extract::kNone},
    {"UnknownBytes", unknown_trailer_photo, Fate::kLeftAlone, "after its image: unknown data", Extract::kNone},
    {"Padding", padded_photo, Fate::kPaddingDropped, "7 bytes after its image: padding", Extract::kNone},
};

// GoogleTest finds this by argument lookup, also for a Row inside the parameter tuple, and prints
// the row's name in place of its raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Every row must meet the same expectations under each of these sets, so even "-strip" has to
// leave the XMP payloads of a carried video unchanged.
const std::vector<std::string> kSwitchSets[] = {{}, {"-lossless"}, {"-strip"}, {"-nostrip"}};

// The string value of a field of a one-line JSON report (no escapes in the values read here).
std::string field(const std::string& json, const std::string& name) {
  // The quotes and the colon are part of the key, so a value that merely contains the name does
  // not match. The first match in the report wins.
  const std::string key = "\"" + name + "\":";
  const size_t at = json.find(key);
  if (at == std::string::npos) return "<missing>";
  size_t start = at + key.size();
  // An unquoted value runs to the next comma or closing brace: "status":0, gives "0", which is why
  // callers compare numbers as strings.
  if (json[start] != '"') return json.substr(start, json.find_first_of(",}", start) - start);
  const size_t end = json.find('"', start + 1);
  return json.substr(start + 1, end - start - 1);
}

// The video exiftool finds in the file (Debian's libimage-exiftool-perl).
std::vector<uint8_t> exiftool_video(const std::string& path, Extract how) {
  const std::string tag = how == Extract::kSamsungVideo ? "-EmbeddedVideoFile" : "-EmbeddedVideo";
  // With "-b" exiftool writes the raw value to standard output, so r.out holds the video's bytes,
  // zeros included, and its length comes from the string, not from a terminator.
  const RunResult r = run_program({"/usr/bin/exiftool", "-b", "-ee", tag, path});
  // The ASSERT macros need a function returning void, so a failure is recorded here and the bytes
  // still go back to the caller for comparison.
  EXPECT_EQ(r.exit_code, 0) << "exiftool failed: " << r.err;
  return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

// Payloads stay in file order, so comparing two results also catches an XMP segment that was
// added, lost or moved.
std::vector<std::vector<uint8_t>> xmp_payloads(const std::vector<uint8_t>& jpeg) {
  std::vector<std::vector<uint8_t>> out;
  for (const JpegSegment& s : xmp_segments(jpeg)) out.push_back(s.data);
  return out;
}

// Builds the last part of a test name, which GoogleTest limits to letters, digits and underscores.
// {"-nostrip", "-lossless"} gives "nostrip_lossless" and an empty list "default". Only the first
// character of a switch is cut, so one with an inner hyphen cannot go into the parameter sets.
std::string describe(const std::vector<std::string>& switches) {
  std::string s;
  for (const std::string& w : switches) s += (s.empty() ? "" : "_") + w.substr(1);
  return s.empty() ? "default" : s;
}

class TrailingDataRun : public ::testing::TestWithParam<std::tuple<Row, std::vector<std::string>>> {};

TEST_P(TrailingDataRun, KeepsWhatFollowsTheImageOrTheWholeFile) {
  const Row& row = std::get<0>(GetParam());
  const std::vector<std::string>& switches = std::get<1>(GetParam());
  const TrailerFile source = row.make();
  const std::vector<uint8_t> input = source.whole();
  TempDir dir;
  const std::string path = dir.file("photo.jpg");
  write_bytes(path, input);

  std::vector<std::string> args = switches;
  args.insert(args.end(), {"-json", path});
  const RunResult r = run_trimvex(args);
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  EXPECT_EQ(field(r.out, "status"), "0") << r.out;
  const std::string mode = field(r.out, "mode");
  const std::vector<uint8_t> output = read_bytes(path);

  switch (row.fate) {
    case Fate::kLeftAlone:
      EXPECT_EQ(field(r.out, "outcome"), "kept") << r.out;
      EXPECT_EQ(output, input);
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(mode.rfind("holds ", 0), 0u) << mode;
      EXPECT_NE(mode.find(row.words), std::string::npos) << mode;
      break;
    case Fate::kPaddingDropped:
      EXPECT_EQ(field(r.out, "outcome"), "rewritten") << r.out;
      // Measured against the image without its padding: losing the 7 bytes alone would not pass,
      // the image itself has to shrink.
      EXPECT_LT(output.size(), source.image.size());
      EXPECT_EQ(jpeg_end_of_image(output), output.size());
      EXPECT_NE(mode.find(std::string("dropped ") + row.words), std::string::npos) << mode;
      break;
    case Fate::kCarried: {
      EXPECT_EQ(field(r.out, "outcome"), "rewritten") << r.out;
      ASSERT_LT(output.size(), input.size());
      // Must hold before the subtraction below, which is unsigned and would wrap to a huge offset
      // if the output were shorter than the trailer.
      ASSERT_GT(output.size(), source.trailer.size());
      const size_t image_end = output.size() - source.trailer.size();
      // Two independent ways to the same place: image_end counts back from the end of the file,
      // jpeg_end_of_image reads the JPEG itself.
      EXPECT_EQ(jpeg_end_of_image(output), image_end);
      EXPECT_TRUE(std::equal(source.trailer.begin(), source.trailer.end(), output.begin() + long(image_end)));
      Image picture;
      // Only the bytes before the trailer are decoded, so the picture has to be complete without
      // them.
      EXPECT_TRUE(decode_jpeg(std::vector<uint8_t>(output.begin(), output.begin() + long(image_end)), picture));
      EXPECT_EQ(picture.width, 96u);
      // The payloads must match exactly, since they say where the video lies and the trailer has
      // kept its length and its place at the end.
      EXPECT_EQ(xmp_payloads(output), xmp_payloads(source.image));
      EXPECT_EQ(exiftool_video(path, row.extract), source.video);
      // Looked for apart from the row's words, so the report may put a size between the two.
      EXPECT_NE(mode.find(std::string("kept ")), std::string::npos) << mode;
      EXPECT_NE(mode.find(row.words), std::string::npos) << mode;
      break;
    }
  }
}

// Six rows times four switch sets make 24 tests, with names such as "Padding_lossless".
INSTANTIATE_TEST_SUITE_P(Fixtures, TrailingDataRun,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::ValuesIn(kSwitchSets)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + describe(std::get<1>(info.param));
                         });

class DropTrailing : public ::testing::TestWithParam<std::tuple<Row, std::vector<std::string>>> {};

// One expectation serves every row, so fate and extract are not read here: even data that would
// otherwise keep the whole file untouched has to go.
TEST_P(DropTrailing, DropsWhatFollowsTheImageAndSaysSo) {
  const Row& row = std::get<0>(GetParam());
  const TrailerFile source = row.make();
  TempDir dir;
  const std::string path = dir.file("photo.jpg");
  write_bytes(path, source.whole());
  std::vector<std::string> args = std::get<1>(GetParam());
  args.insert(args.end(), {"-drop-trailing", "-json", path});
  const RunResult r = run_trimvex(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(field(r.out, "outcome"), "rewritten") << r.out;
  const std::vector<uint8_t> output = read_bytes(path);
  // Compared with the bare image, so dropping the trailer is not enough; the picture must have
  // been rewritten smaller too.
  EXPECT_LT(output.size(), source.image.size());
  EXPECT_EQ(jpeg_end_of_image(output), output.size());
  const std::string mode = field(r.out, "mode");
  EXPECT_NE(mode.find(std::string("dropped ")), std::string::npos) << mode;
  EXPECT_NE(mode.find(row.words), std::string::npos) << mode;
  // An index of the pictures that are gone would point past the end of the file.
  for (const JpegSegment& s : jpeg_app_segments(output))
    EXPECT_FALSE(s.marker == 0xE2 && s.data.size() >= 4 && std::equal(s.data.begin(), s.data.begin() + 4, "MPF"));
}

// The "Fixtures/" prefix keeps this suite's name apart from the plain TEST below that also uses
// DropTrailing.
INSTANTIATE_TEST_SUITE_P(Fixtures, DropTrailing,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::Values(std::vector<std::string>{},
                                                              std::vector<std::string>{"-nostrip"},
                                                              std::vector<std::string>{"-nostrip", "-lossless"})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + describe(std::get<1>(info.param));
                         });

// A file whose image cannot be made smaller still loses what follows it under "-drop-trailing".
TEST(DropTrailing, AnImageKeptAsItIsLosesItsTrailerAlone) {
  const TrailerFile source = unknown_trailer_photo();
  TempDir dir;
  const std::string path = dir.file("photo.jpg");
  // The image first goes through the engine, so a second run finds nothing smaller in it.
  write_bytes(path, source.image);
  ASSERT_EQ(run_trimvex({"-lossless", path}).exit_code, 0);
  // Taken before the path is written again: this is the exact content the second run has to return
  // to.
  std::vector<uint8_t> image = read_bytes(path);
  std::vector<uint8_t> file = image;
  file.insert(file.end(), source.trailer.begin(), source.trailer.end());
  write_bytes(path, file);
  const RunResult r = run_trimvex({"-lossless", "-drop-trailing", "-json", path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Full equality, not just a smaller size, shows that the trailer went and no byte of the image
  // changed.
  EXPECT_EQ(read_bytes(path), image);
  EXPECT_EQ(field(r.out, "mode"), "image unchanged, dropped 4.0 kB after its image: unknown data") << r.out;
}

// The reports of a batch: a file left alone is kept with its reason, and the total saving counts
// only what was saved.
TEST(TrailingDataReports, VerboseLinesGiveTheReason) {
  TempDir dir;
  write_bytes(dir.file("a.jpg"), mpo_file().whole());
  const RunResult r = run_trimvex({"-v", dir.file("a.jpg")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("bytes, kept, holds 2.5 kB after its image: a second picture"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("saved 0 of"), std::string::npos) << r.err;
  // Works on the same file again, which relies on the first run having left the second picture in
  // place.
  const RunResult dropped = run_trimvex({"-v", "-drop-trailing", dir.file("a.jpg")});
  EXPECT_NE(dropped.err.find("of them dropped from after images"), std::string::npos) << dropped.err;
}

// Standard input to standard output goes through the same engine call.
TEST(TrailingDataStream, AMotionPhotoKeepsItsVideo) {
  const TrailerFile source = google_motion_photo();
  TempDir dir;
  write_bytes(dir.file("in.jpg"), source.whole());
  const RunResult r = run_trimvex({"-"}, {}, 0, dir.file("in.jpg"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<uint8_t> out(r.out.begin(), r.out.end());
  ASSERT_LT(out.size(), source.whole().size());
  // Comparing from the back lines the trailer up with the end of the output, whatever size the
  // rewritten image has.
  EXPECT_TRUE(std::equal(source.trailer.rbegin(), source.trailer.rend(), out.rbegin()));
}

// PNG: data after IEND keeps the file unless asked to drop; zero bytes go.
TEST(TrailingDataPng, TextAfterTheEndKeepsTheFileZerosGo) {
  std::vector<uint8_t> samples(64 * 48 * 3);
  // Values climb by 1 or 2 and wrap at 256: index 200 gives 280, stored as 24.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7 / 5);
  const std::vector<uint8_t> png = encode_png(64, 48, 3, samples);
  const std::vector<uint8_t> text = {'a', 'r', 'c', 'h', 'i', 'v', 'e', '\n'};
  struct {
    std::vector<uint8_t> trailer;
    std::vector<std::string> switches;
    const char* outcome;
    const char* mode_part;
  } cases[] = {
      {text, {}, "kept", "holds 8 bytes after its image: unknown data"},
      {text, {"-drop-trailing"}, "rewritten", "dropped 8 bytes after its image: unknown data"},
      {std::vector<uint8_t>(12, 0), {}, "rewritten", "dropped 12 bytes after its image: padding"},
  };
  // Each case gets its own folder and a fresh copy of the same PNG, so only the trailer and the
  // switches differ.
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.file("a.png");
    std::vector<uint8_t> input = png;
    input.insert(input.end(), c.trailer.begin(), c.trailer.end());
    write_bytes(path, input);
    std::vector<std::string> args = c.switches;
    args.insert(args.end(), {"-lossless", "-json", path});
    const RunResult r = run_trimvex(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(field(r.out, "outcome"), c.outcome) << r.out;
    EXPECT_NE(field(r.out, "mode").find(c.mode_part), std::string::npos) << r.out;
    const std::vector<uint8_t> output = read_bytes(path);
    // The conversion to std::string compares the text; two char pointers would compare addresses.
    if (std::string(c.outcome) == "kept") {
      EXPECT_EQ(output, input);
    } else {
      Image a, b;
      ASSERT_TRUE(decode_png(output, a));
      // The reference is the PNG before the trailer was added. It has no alpha channel, so plain
      // equality of the pixels is enough.
      ASSERT_TRUE(decode_png(png, b));
      EXPECT_EQ(a.rgba, b.rgba);
      // A PNG ends in a 12-byte IEND chunk: length, type and checksum of 4 bytes each. The type
      // therefore sits 8 to 4 bytes before the end, and any leftover trailer would shift it.
      EXPECT_EQ(std::string(output.end() - 8, output.end() - 4), "IEND");
    }
  }
}

}  // namespace
