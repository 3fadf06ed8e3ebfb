#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "core/engine/jpeg_scan_compare.h"
#include "support/jpeg_support.h"
#include "support/test_support.h"

namespace {

using testsupport::JpegCoefficients;
using testsupport::ScanSpec;

// The coefficients libjpeg reads from a stream are what the scan reader must find in it.
struct Expected {
  JpegCoefficients coefficients;
  static const int16_t* block(void* context, int c, uint32_t row, uint32_t col) {
    const JpegCoefficients& k = static_cast<Expected*>(context)->coefficients;
    if (c < 0 || size_t(c) >= k.components.size()) return nullptr;
    const auto& comp = k.components[size_t(c)];
    if (row >= comp.height_in_blocks || col >= comp.width_in_blocks) return nullptr;
    return comp.block(row, col);
  }
  static bool frame(void* context, const ScanFrame& f) {
    const JpegCoefficients& k = static_cast<Expected*>(context)->coefficients;
    if (size_t(f.components) != k.components.size() || f.width != k.width || f.height != k.height) return false;
    for (int c = 0; c < f.components; ++c)
      if (f.comp[c].width_in_blocks != k.components[size_t(c)].width_in_blocks ||
          f.comp[c].height_in_blocks != k.components[size_t(c)].height_in_blocks)
        return false;
    return true;
  }
};

ScanCompareResult compare(const std::vector<uint8_t>& stream, Expected& e) {
  ExpectedBlocks blocks;
  blocks.block = Expected::block;
  blocks.frame = Expected::frame;
  blocks.context = &e;
  return compare_scans(stream.data(), stream.size(), blocks);
}

std::vector<uint8_t> photo_jpeg(uint32_t width, uint32_t height, int sampling, int channels = 3, int quality = 92) {
  testsupport::JpegFixture f;
  f.width = width;
  f.height = height;
  f.sampling = sampling;
  f.channels = channels;
  f.quality = quality;
  f.samples.resize(size_t(width) * height * size_t(channels));
  uint32_t seed = 7;
  for (size_t i = 0; i < f.samples.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const size_t p = i / size_t(channels);
    f.samples[i] = uint8_t((p % width) * 3 + (p / width) * 2 + (seed >> 29) * 9 + (i % size_t(channels)) * 40);
  }
  return testsupport::encode_jpeg(f);
}

// Scripts of every kind of scan: interleaved and single DC, successive approximation of DC and AC
// to several depths, bands of one coefficient and of all, long end-of-band runs.
std::vector<std::vector<ScanSpec>> scripts(int components) {
  std::vector<std::vector<ScanSpec>> out;
  out.push_back({});  // sequential
  std::vector<ScanSpec> deep;
  if (components == 3) {
    deep.push_back({3, {0, 1, 2}, 0, 0, 0, 2});
  } else {
    deep.push_back({1, {0}, 0, 0, 0, 2});
  }
  for (int c = 0; c < components; ++c) {
    deep.push_back({1, {c}, 1, 1, 0, 3});
    deep.push_back({1, {c}, 2, 9, 0, 2});
    deep.push_back({1, {c}, 10, 63, 0, 1});
  }
  for (int c = 0; c < components; ++c) {
    deep.push_back({1, {c}, 1, 1, 3, 2});
    deep.push_back({1, {c}, 1, 1, 2, 1});
    deep.push_back({1, {c}, 1, 1, 1, 0});
    deep.push_back({1, {c}, 2, 9, 2, 1});
    deep.push_back({1, {c}, 2, 9, 1, 0});
    deep.push_back({1, {c}, 10, 63, 1, 0});
  }
  if (components == 3) {
    deep.push_back({3, {0, 1, 2}, 0, 0, 2, 1});
    deep.push_back({3, {0, 1, 2}, 0, 0, 1, 0});
  } else {
    deep.push_back({1, {0}, 0, 0, 2, 1});
    deep.push_back({1, {0}, 0, 0, 1, 0});
  }
  out.push_back(deep);
  std::vector<ScanSpec> separate;
  for (int c = 0; c < components; ++c) separate.push_back({1, {c}, 0, 0, 0, 0});
  for (int c = 0; c < components; ++c) separate.push_back({1, {c}, 1, 63, 0, 0});
  out.push_back(separate);
  return out;
}

// Every stream libjpeg writes from the corpus and from fixtures of every sampling, sequential and
// progressive in many scripts, reads back as exactly the coefficients libjpeg reads from it.
TEST(JpegScanCompare, EveryStreamLibjpegWritesReadsAsItsOwnCoefficients) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> sources;
  for (const char* f : {"jpeg/photo/flower.jpg", "jpeg/edge/hopper.jpg", "jpeg/edge/hopper_gray.jpg",
                        "jpeg/edge/icc_profile_big.jpg", "jpeg/orientation/Portrait_6.jpg"})
    sources.push_back({f, testsupport::read_bytes(testsupport::corpus_path(f))});
  sources.push_back({"4:2:0 odd size", photo_jpeg(61, 37, 2)});
  sources.push_back({"4:4:4", photo_jpeg(40, 24, 1)});
  sources.push_back({"grey", photo_jpeg(33, 17, 1, 1)});
  sources.push_back({"quality 100", photo_jpeg(48, 48, 2, 3, 100)});
  size_t streams = 0;
  for (const auto& [name, source] : sources) {
    ASSERT_FALSE(source.empty()) << name;
    Expected e;
    ASSERT_TRUE(testsupport::read_jpeg_coefficients(source, e.coefficients)) << name;
    const ScanCompareResult as_is = compare(source, e);
    EXPECT_EQ(as_is.outcome, ScanCompareOutcome::same) << name << ": " << as_is.reason;
    for (const auto& script : scripts(int(e.coefficients.components.size()))) {
      const std::vector<uint8_t> stream = testsupport::transcode_with_script(source, script);
      ASSERT_FALSE(stream.empty()) << name;
      const ScanCompareResult r = compare(stream, e);
      EXPECT_EQ(r.outcome, ScanCompareOutcome::same) << name << " script of " << script.size() << ": " << r.reason;
      ++streams;
    }
  }
  EXPECT_EQ(streams, sources.size() * 3);
}

// One coefficient changed by one, in any band and at any depth of the script: the reader finds it.
TEST(JpegScanCompare, OneChangedCoefficientDiffers) {
  const std::vector<uint8_t> source = photo_jpeg(64, 48, 2);
  Expected e;
  ASSERT_TRUE(testsupport::read_jpeg_coefficients(source, e.coefficients));
  const testsupport::CoefficientChange changes[] = {
      {0, 0, 0, 0, 1},   // a DC value (the first block)
      {0, 3, 5, 0, -4},  // a DC value further on
      {0, 2, 3, 1, 1},   // the first AC coefficient
      {1, 1, 2, 9, 2},   // chroma, in the middle band
      {2, 0, 1, 63, 1},  // the last coefficient, zero before
      {0, 5, 7, 20, -1},
  };
  for (const auto& change : changes)
    for (const auto& script : scripts(3)) {
      std::vector<uint8_t> stream = testsupport::transcode_with_change(source, change);
      ASSERT_FALSE(stream.empty());
      if (!script.empty()) stream = testsupport::transcode_with_script(stream, script);
      ASSERT_FALSE(stream.empty());
      const ScanCompareResult r = compare(stream, e);
      EXPECT_EQ(r.outcome, ScanCompareOutcome::differs)
          << "component " << change.component << " index " << change.index << ", script of " << script.size()
          << ": " << r.reason;
    }
}

// A stream cut anywhere, a scan missing from the script, bytes left in a scan's data: never the
// same. What follows the end-of-image marker is not read.
TEST(JpegScanCompare, BrokenStreamsAreNeverTheSame) {
  const std::vector<uint8_t> source = photo_jpeg(64, 48, 2);
  Expected e;
  ASSERT_TRUE(testsupport::read_jpeg_coefficients(source, e.coefficients));
  const std::vector<uint8_t> progressive = testsupport::transcode_with_script(source, scripts(3)[1]);
  ASSERT_FALSE(progressive.empty());
  for (const std::vector<uint8_t>* stream : {&source, &progressive})
    for (size_t cut = 2; cut < stream->size(); cut += 7) {
      const std::vector<uint8_t> part(stream->begin(), stream->begin() + long(cut));
      EXPECT_NE(compare(part, e).outcome, ScanCompareOutcome::same) << "cut at " << cut;
    }

  // The last refinement of the chroma's high band left out: coefficients stay uncoded.
  std::vector<ScanSpec> missing = scripts(3)[1];
  missing.erase(missing.end() - 3);
  const std::vector<uint8_t> short_script = testsupport::transcode_with_script(source, missing);
  ASSERT_FALSE(short_script.empty());
  EXPECT_EQ(compare(short_script, e).outcome, ScanCompareOutcome::malformed);

  // Junk after the last scan's data, before the end-of-image marker.
  std::vector<uint8_t> junk = source;
  junk.insert(junk.end() - 2, {0x12, 0x34});
  EXPECT_EQ(compare(junk, e).outcome, ScanCompareOutcome::malformed);

  std::vector<uint8_t> trailer = progressive;
  trailer.insert(trailer.end(), {'x', 'y', 0xFF, 0xD8});
  const ScanCompareResult after = compare(trailer, e);
  EXPECT_EQ(after.outcome, ScanCompareOutcome::same) << after.reason;
}

// A Huffman table with more codes than its lengths allow (found by fuzzing: it used to write
// past the reader's lookup table) makes the stream broken, whatever follows.
TEST(JpegScanCompare, AHuffmanTableOfTooManyCodesIsBroken) {
  const std::vector<uint8_t> source = photo_jpeg(16, 16, 2);
  Expected e;
  ASSERT_TRUE(testsupport::read_jpeg_coefficients(source, e.coefficients));
  // 200 codes of 8 bits, then 255 of 9 bits: 400 + 255 codes cannot fit in 9 bits.
  std::vector<uint8_t> table = {0xFF, 0xC4};
  const size_t symbols = 200 + 255;
  const size_t length = 2 + 1 + 16 + symbols;
  table.push_back(uint8_t(length >> 8));
  table.push_back(uint8_t(length));
  table.push_back(0x13);  // AC table 3, used by no scan
  for (int l = 1; l <= 16; ++l) table.push_back(l == 8 ? 200 : l == 9 ? 255 : 0);
  for (size_t i = 0; i < symbols; ++i) table.push_back(uint8_t(i));
  std::vector<uint8_t> broken = source;
  broken.insert(broken.begin() + 2, table.begin(), table.end());
  EXPECT_EQ(compare(broken, e).outcome, ScanCompareOutcome::malformed);
  // Two codes of one bit: the all-ones code is reserved.
  std::vector<uint8_t> two = {0xFF, 0xC4, 0x00, 0x15, 0x13, 2};
  for (int l = 2; l <= 16; ++l) two.push_back(0);
  two.insert(two.end(), {1, 2});
  broken = source;
  broken.insert(broken.begin() + 2, two.begin(), two.end());
  EXPECT_EQ(compare(broken, e).outcome, ScanCompareOutcome::malformed);
}

struct ErrorJump {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
void jump_back(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1); }

// A stream with restart markers every two MCUs, written by libjpeg.
bool write_with_restarts(jpeg_compress_struct* c, const std::vector<uint8_t>* rgb, uint32_t w, uint32_t h,
                         unsigned char** out, unsigned long* size) {
  if (setjmp(reinterpret_cast<ErrorJump*>(c->err)->jump)) return false;
  jpeg_create_compress(c);
  jpeg_mem_dest(c, out, size);
  c->image_width = w;
  c->image_height = h;
  c->input_components = 3;
  c->in_color_space = JCS_RGB;
  jpeg_set_defaults(c);
  c->restart_interval = 2;
  jpeg_start_compress(c, TRUE);
  for (uint32_t y = 0; y < h; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb->data() + size_t(y) * w * 3);
    jpeg_write_scanlines(c, &row, 1);
  }
  jpeg_finish_compress(c);
  return true;
}

// Streams this reader leaves to the library: arithmetic coding, 12-bit samples, restart intervals.
TEST(JpegScanCompare, OtherKindsOfStreamAreLeftToTheLibrary) {
  Expected none;
  for (const char* f : {"jpeg/edge/testimgari.jpg", "jpeg/edge/monkey12.jpg"}) {
    const std::vector<uint8_t> stream = testsupport::read_bytes(testsupport::corpus_path(f));
    EXPECT_EQ(compare(stream, none).outcome, ScanCompareOutcome::unsupported) << f;
  }
  const std::vector<uint8_t> rgb(32 * 16 * 3, 100);
  ErrorJump err;
  jpeg_compress_struct c{};
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jump_back;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  ASSERT_TRUE(write_with_restarts(&c, &rgb, 32, 16, &out, &size));
  const std::vector<uint8_t> stream(out, out + size);
  jpeg_destroy_compress(&c);
  free(out);
  Expected own;
  ASSERT_TRUE(testsupport::read_jpeg_coefficients(stream, own.coefficients));
  EXPECT_EQ(compare(stream, own).outcome, ScanCompareOutcome::unsupported);
}

}  // namespace
