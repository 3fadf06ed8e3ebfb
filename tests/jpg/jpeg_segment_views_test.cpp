#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "core/jpg/jpeg_segment_views.h"
#include "support/jpeg_support.h"
#include "support/test_support.h"

namespace {

using testsupport::JpegSegment;

struct Reference {
  bool ok = false;
  std::vector<JpegSegment> segments;
};

struct ErrorJump {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void jump_back(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1); }
void silent(j_common_ptr) {}

// The library's own copies of the segments (every APP marker saved whole), read up to the first
// scan: what the views must show, byte for byte.
bool library_segments(jpeg_decompress_struct* d, const std::vector<uint8_t>* jpeg, Reference* out) {
  auto* err = reinterpret_cast<ErrorJump*>(d->err);
  if (setjmp(err->jump)) return false;
  jpeg_create_decompress(d);
  jpeg_mem_src(d, jpeg->data(), static_cast<unsigned long>(jpeg->size()));
  for (int m = 0; m < 16; ++m) jpeg_save_markers(d, JPEG_APP0 + m, 0xFFFF);
  jpeg_read_header(d, TRUE);
  for (jpeg_saved_marker_ptr m = d->marker_list; m; m = m->next)
    out->segments.push_back({m->marker, std::vector<uint8_t>(m->data, m->data + m->data_length)});
  return true;
}

Reference reference_of(const std::vector<uint8_t>& jpeg) {
  Reference r;
  ErrorJump err;
  jpeg_decompress_struct d{};
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jump_back;
  err.pub.output_message = silent;
  r.ok = library_segments(&d, &jpeg, &r);
  jpeg_destroy_decompress(&d);
  return r;
}

void expect_same_as_library(const std::vector<uint8_t>& jpeg, const std::string& what) {
  const Reference want = reference_of(jpeg);
  std::vector<SegmentView> got;
  const bool ok = find_app_segments(jpeg.data(), jpeg.size(), true, true, got);
  ASSERT_EQ(ok, want.ok) << what;
  if (!ok) return;
  ASSERT_EQ(got.size(), want.segments.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].marker, want.segments[i].marker) << what << " segment " << i;
    EXPECT_EQ(std::vector<uint8_t>(got[i].data, got[i].data + got[i].length), want.segments[i].data)
        << what << " segment " << i;
    // A view, not a copy: it points into the stream.
    EXPECT_TRUE(got[i].data >= jpeg.data() && got[i].data + got[i].length <= jpeg.data() + jpeg.size()) << what;
  }
}

std::vector<uint8_t> small_jpeg(std::vector<JpegSegment> segments) {
  testsupport::JpegFixture f;
  f.width = 16;
  f.height = 16;
  f.samples.assign(16 * 16 * 3, 90);
  f.segments = std::move(segments);
  return testsupport::encode_jpeg(f);
}

std::vector<uint8_t> with_inserted(std::vector<uint8_t> jpeg, size_t at, const std::vector<uint8_t>& bytes) {
  jpeg.insert(jpeg.begin() + long(at), bytes.begin(), bytes.end());
  return jpeg;
}

// Every corpus JPEG: the same segments as the library keeps of them, or the same failure.
TEST(JpegSegmentViews, MatchTheLibrarysOwnCopiesOnTheCorpus) {
  size_t files = 0, segments = 0;
  for (const char* dir : {"jpeg/edge", "jpeg/photo", "jpeg/orientation"})
    for (const std::string& name : testsupport::corpus_files(dir)) {
      const std::vector<uint8_t> jpeg = testsupport::read_bytes(testsupport::corpus_path(name));
      ASSERT_FALSE(jpeg.empty()) << name;
      expect_same_as_library(jpeg, name);
      ++files;
      segments += reference_of(jpeg).segments.size();
    }
  EXPECT_GT(files, 40u);
  EXPECT_GT(segments, 100u);  // the profile split over many segments alone has dozens
}

// Streams the library reads in its own way: a length word that carries no data, stray bytes and
// fill bytes before a marker, segments after the frame header, an empty segment, and a segment
// that runs past the end of the data (no image then).
TEST(JpegSegmentViews, MatchTheLibraryOnOddStreams) {
  const std::vector<uint8_t> exif = testsupport::exif_with_orientation(6);
  const std::vector<uint8_t> base = small_jpeg({{0xE1, exif}, {0xE3, std::vector<uint8_t>(70000 / 2, 7)}});
  ASSERT_FALSE(base.empty());
  const size_t after_soi = 2;
  struct Case {
    const char* what;
    std::vector<uint8_t> jpeg;
  };
  // The frame header's offset: the segments before it are walked by their lengths.
  size_t sof = 2;
  while (sof + 4 <= base.size() && !(base[sof] == 0xFF && base[sof + 1] == 0xC0))
    sof += 2 + (size_t(base[sof + 2]) << 8 | base[sof + 3]);
  ASSERT_LT(sof + 4, base.size());
  const Case cases[] = {
      {"plain", base},
      {"length word 1", with_inserted(base, after_soi, {0xFF, 0xE4, 0x00, 0x01})},
      {"empty segment", with_inserted(base, after_soi, {0xFF, 0xE5, 0x00, 0x02})},
      {"stray bytes and fill", with_inserted(base, after_soi, {0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xE6, 0x00, 0x04, 'a', 'b'})},
      {"after the frame header", with_inserted(base, sof, {0xFF, 0xE2, 0x00, 0x06, 'I', 'C', 'C', '!'})},
      {"runs past the end", {0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00, 'E', 'x', 'i', 'f', 0, 0}},
      {"tables only", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 'a', 'b', 0xFF, 0xD9}},
  };
  for (const Case& c : cases) expect_same_as_library(c.jpeg, c.what);

  // Without an image required, a stream of tables and segments is read too.
  std::vector<SegmentView> got;
  const std::vector<uint8_t> tables = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 'a', 'b', 0xFF, 0xD9};
  ASSERT_TRUE(find_app_segments(tables.data(), tables.size(), false, true, got));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].marker, 0xE1u);
  EXPECT_EQ(got[0].length, 2u);
  EXPECT_FALSE(find_app_segments(tables.data(), tables.size(), true, true, got));
  EXPECT_TRUE(got.empty());
}

}  // namespace
