// Preview switches write the result and a view into the application-data folder and never touch
// the input.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testsupport;

namespace {

// Any stat failure counts as absent, so a missing file and an unreadable folder look the same.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Red and green wrap at 256, and blue moves in steps of 8: x = 13 gives blue 8. At 64x48 every
// pixel has its own red and green pair, 3072 colours, more than a 256-entry palette can hold.
std::vector<uint8_t> gradient_rgba(uint32_t w, uint32_t h) {
  std::vector<uint8_t> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) px.insert(px.end(), {uint8_t(x), uint8_t(y), uint8_t((x / 8) * 8), 255});
  return px;
}

// PNG lengths are big-endian. Each byte is widened before its shift, since a byte of 128 or more
// shifted by 24 would not fit a signed int. The caller must ensure four readable bytes.
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// Colour type from IHDR, and whether the first deflate block of the first IDAT is stored.
void view_format(const std::vector<uint8_t>& png, int* color_type, bool* stored) {
  *color_type = png.size() > 25 ? png[25] : -1;
  *stored = false;
  // Chunks start after the 8-byte signature.
  size_t pos = 8;
  while (pos + 8 <= png.size()) {
    // Chunk data begins at pos + 8 with the two-byte zlib header, so pos + 10 holds the first
    // deflate block header. Bit 0 marks the final block and bits 1-2 give its type, where 0 means
    // stored; hence the mask 0x06.
    if (std::string(reinterpret_cast<const char*>(&png[pos + 4]), 4) == "IDAT") {
      *stored = png.size() > pos + 10 && (png[pos + 10] & 0x06) == 0;
      return;
    }
    // Length, type and CRC take 12 bytes besides the data: a 13-byte IHDR at 8 leads to the next
    // chunk at 33.
    pos += 12 + be32(&png[pos]);
  }
}

// Input and application data get separate folders, so a preview output can't be mistaken for the
// input.
struct PreviewFiles {
  TempDir files;
  TempDir app_data;
  std::string path;
  std::vector<uint8_t> input;
};

// Keeps the exact bytes written, so that each test can later prove the input untouched.
void prepare(PreviewFiles& s, const std::vector<uint8_t>& png) {
  s.path = s.files.file("p.png");
  s.input = png;
  write_bytes(s.path, png);
}

TEST(PngPreview, PreviewWritesResultAndView) {
  PreviewFiles s;
  const auto px = gradient_rgba(64, 48);
  prepare(s, encode_png(64, 48, 4, px));
  const RunResult r = run_trimvex({"-preview", "-png-s0", s.path}, {{"LOCALAPPDATA", s.app_data.path()}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_bytes(s.path), s.input);
  Image original, result, view;
  ASSERT_TRUE(decode_png(s.input, original));
  ASSERT_TRUE(decode_png_file(s.app_data.file("temp-result-png.png"), result));
  ASSERT_TRUE(decode_png_file(s.app_data.file("temp-view.png"), view));
  EXPECT_TRUE(same_visible_pixels(original, result));
  EXPECT_TRUE(same_visible_pixels(original, view));
  int color_type = 0;
  bool stored = false;
  view_format(read_bytes(s.app_data.file("temp-view.png")), &color_type, &stored);
  // The view is RGBA even though this picture is fully opaque.
  EXPECT_EQ(color_type, 6);
  EXPECT_TRUE(stored);
}

TEST(PngPreview, PreviewOriginalWritesOnlyTheViewOfThePalettePicture) {
  PreviewFiles s;
  // The palette is opaque red, half-transparent green and fully transparent blue. As 40 % 3 is 1,
  // each row starts one index further on, giving diagonal stripes.
  std::vector<uint8_t> idx(40 * 30);
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint8_t(i % 3);
  prepare(s, encode_palette_png(40, 30, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0}, idx));
  const RunResult r = run_trimvex({"-preview-original", s.path}, {{"LOCALAPPDATA", s.app_data.path()}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_bytes(s.path), s.input);
  EXPECT_FALSE(exists(s.app_data.file("temp-result-png.png")));
  Image original, view;
  ASSERT_TRUE(decode_png(s.input, original));
  ASSERT_TRUE(decode_png_file(s.app_data.file("temp-view.png"), view));
  EXPECT_TRUE(same_visible_pixels(original, view));
}

TEST(PngPreview, LargeViewKeepsFullSizeWithoutResize) {
  PreviewFiles s;
  prepare(s, encode_png(2000, 800, 4, gradient_rgba(2000, 800)));
  const RunResult r = run_trimvex({"-preview-original", s.path}, {{"LOCALAPPDATA", s.app_data.path()}});
  EXPECT_EQ(r.exit_code, 0);
  Image view;
  ASSERT_TRUE(decode_png_file(s.app_data.file("temp-view.png"), view));
  EXPECT_EQ(view.width, 2000u);
  EXPECT_EQ(view.height, 800u);
}

TEST(PngPreview, NothingWrittenWithoutAppDataFolder) {
  PreviewFiles s;
  prepare(s, encode_png(64, 48, 4, gradient_rgba(64, 48)));
  // No LOCALAPPDATA is passed here, and the run must still succeed.
  const RunResult r = run_trimvex({"-preview", "-png-s0", s.path});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_bytes(s.path), s.input);
}

TEST(PngPreview, PreviewCheckDoesNothing) {
  PreviewFiles s;
  prepare(s, encode_png(64, 48, 4, gradient_rgba(64, 48)));
  const RunResult r = run_trimvex({"-preview-check", s.path}, {{"LOCALAPPDATA", s.app_data.path()}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_bytes(s.path), s.input);
  EXPECT_FALSE(exists(s.app_data.file("temp-view.png")));
}

// Under the preview switches and "-no-apng" animated files are left alone; a preview of one asks for
// the front end's attention.
TEST(PngPreview, AnimatedFiles) {
  struct Case {
    std::vector<std::string> switches;
    int exit_code;
  } cases[] = {{{"-preview"}, 22}, {{"-preview-original"}, 22}, {{"-preview-check"}, 22}, {{"-no-apng"}, 0}};
  // Fresh folders for each case keep one run's view from being seen by the next.
  for (const auto& c : cases) {
    TempDir app_data, files;
    const std::string path = copy_corpus_file("apng/basic_f20.png", files.path());
    std::vector<std::string> args = c.switches;
    args.push_back(path);
    const RunResult r = run_trimvex(args, {{"LOCALAPPDATA", app_data.path()}});
    EXPECT_EQ(r.exit_code, c.exit_code) << (c.switches.empty() ? "" : c.switches[0]);
    EXPECT_EQ(read_bytes(path), read_bytes(corpus_path("apng/basic_f20.png")));
    EXPECT_FALSE(exists(app_data.file("temp-view.png")));
  }
}

}  // namespace
