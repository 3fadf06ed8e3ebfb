/*
 * Builds small PNG files in memory, chunk by chunk, and checks how scan_png and
 * collect_kept_chunks read them. Bytes run from ihdr and png_chunk through file_of to the function
 * under test; scan_png returns 0 when it accepts a file and writes what it found into the Job.
 * collect_kept_chunks is tested without a scan before it, and its result, three slots of raw
 * chunks, is turned into lists of chunk names by slot_types.
 */
#include <gtest/gtest.h>

#include <lodepng.h>

#include "core/engine/options.h"
#include "core/png/chunk_scan.h"
#include "core/engine/job.h"
#include "support/test_support.h"

using testsupport::png_chunk;

namespace {

Job fresh_job(uint8_t lossless = 0, uint8_t strip = 1) {
  Options options;
  init_options(options, 2);
  options.lossless = lossless;
  options.strip = strip;
  Job job;
  init_job(job, options, 1000);
  return job;
}

std::vector<uint8_t> be32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// The 13 bytes of an IHDR: after depth and colour type come zeros for compression, filter and no
// interlacing. Nothing is checked here, so a test can ask for a width of 0.
std::vector<uint8_t> ihdr(uint32_t w, uint32_t h, uint8_t depth = 8, uint8_t type = 6) {
  std::vector<uint8_t> d = be32(w);
  auto hh = be32(h);
  d.insert(d.end(), hh.begin(), hh.end());
  d.insert(d.end(), {depth, type, 0, 0, 0});
  return png_chunk("IHDR", d);
}

// A file built from chunks; the image data is never decoded by the scan.
std::vector<uint8_t> file_of(const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const auto& c : chunks) f.insert(f.end(), c.begin(), c.end());
  return f;
}

unsigned scan(const std::vector<uint8_t>& bytes, Job& job) {
  lodepng::State state;
  return scan_png(bytes, state, job);
}

const std::vector<uint8_t> kIdat = png_chunk("IDAT", {1, 2, 3});
const std::vector<uint8_t> kIend = png_chunk("IEND", {});

TEST(ScanPng, RecordsHeaderAndChunkFacts) {
  Job job = fresh_job();
  // Five chunks here have an uppercase first letter, the mark of a critical chunk, yet the
  // expected count is 3, so critical_chunk_count is not the plain number of them in the file. The
  // two lengths are in bytes: nine for three palette entries.
  auto bytes = file_of({ihdr(30, 20), png_chunk("tRNS", {0, 1}), png_chunk("PLTE", std::vector<uint8_t>(9)), kIdat,
                        png_chunk("IDAT", {4}), kIend});
  EXPECT_EQ(scan(bytes, job), 0u);
  EXPECT_EQ(job.width, 30u);
  EXPECT_EQ(job.height, 20u);
  EXPECT_EQ(job.pixel_count, 600u);
  EXPECT_EQ(job.channels, 4);
  EXPECT_EQ(job.color_type, 6);
  EXPECT_EQ(job.critical_chunk_count, 3);
  EXPECT_EQ(job.plte_length, 9);
  EXPECT_EQ(job.trns_length, 2);
  EXPECT_EQ(job.keep_iccp, 0);
  EXPECT_EQ(job.may_have_alpha, 1);
  EXPECT_EQ(job.is_apng, 0);
}

TEST(ScanPng, AlphaAnalysisSkippedOnlyForGreyOrRgbWithoutTrns) {
  struct Case {
    uint8_t type;
    bool trns;
    // A palette image counts as possibly transparent even without tRNS, as do the two types with
    // an alpha channel. RGB changes from 0 to 1 once a tRNS chunk gives it a colour key.
    uint8_t may_have_alpha;
  } cases[] = {{0, false, 0}, {2, false, 0}, {2, true, 1}, {6, false, 1}, {4, false, 1}, {3, false, 1}};
  for (const auto& c : cases) {
    Job job = fresh_job();
    std::vector<std::vector<uint8_t>> chunks = {ihdr(4, 4, 8, c.type)};
    if (c.type == 3) chunks.push_back(png_chunk("PLTE", {0, 0, 0}));
    if (c.trns) chunks.push_back(png_chunk("tRNS", {0, 0, 0, 0, 0, 0}));
    chunks.push_back(kIdat);
    chunks.push_back(kIend);
    EXPECT_EQ(scan(file_of(chunks), job), 0u) << int(c.type);
    EXPECT_EQ(job.may_have_alpha, c.may_have_alpha) << int(c.type);
    EXPECT_EQ(job.color_type, c.type);
  }
}

TEST(ScanPng, SizeLimit) {
  Job ok = fresh_job();
  EXPECT_EQ(scan(file_of({ihdr(16383, 16383), kIdat, kIend}), ok), 0u);
  EXPECT_EQ(ok.pixel_count, 16383u * 16383u);
  Job big = fresh_job();
  EXPECT_EQ(scan(file_of({ihdr(16384, 16384), kIdat, kIend}), big), 1u);
  // The product is 4294967294, which fits an unsigned 32-bit integer but not a signed one. The
  // square above it has 268435456 pixels and is refused as well.
  Job wide = fresh_job();
  EXPECT_EQ(scan(file_of({ihdr(0x7FFFFFFF, 2), kIdat, kIend}), wide), 1u);
}

TEST(ScanPng, SixteenBitAcceptedWithAndWithoutLossless) {
  auto bytes = file_of({ihdr(8, 8, 16, 6), kIdat, kIend});
  Job lossless = fresh_job(1);
  EXPECT_EQ(scan(bytes, lossless), 0u);
  Job lossy = fresh_job(0);
  EXPECT_EQ(scan(bytes, lossy), 0u);
}

TEST(ScanPng, Refusals) {
  struct Case {
    const char* name;
    // The type with a NUL needs its explicit length of 4, since a plain C string would end after
    // tE.
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"no IEND", file_of({ihdr(8, 8), kIdat})},
      {"no IDAT", file_of({ihdr(8, 8), kIend})},
      {"IDAT split by another chunk", file_of({ihdr(8, 8), kIdat, png_chunk("gAMA", {0, 0, 0, 1}), kIdat, kIend})},
      {"type with a NUL byte", file_of({ihdr(8, 8), png_chunk(std::string("tE\0t", 4), {1}), kIdat, kIend})},
      {"zero width", file_of({ihdr(0, 8), kIdat, kIend})},
      {"too short", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    Job job = fresh_job();
    EXPECT_NE(scan(c.bytes, job), 0u) << c.name;
  }
}

TEST(ScanPng, HostileChunkLengthEndsTheWalk) {
  Job job = fresh_job();
  auto bytes = file_of({ihdr(8, 8), kIdat, kIend});
  // The file is complete before these eleven bytes. Their length field claims 4294967280 bytes
  // where three follow, and the result must stay 0.
  bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 0xF0, 't', 'E', 'X', 't', 1, 2, 3});
  EXPECT_EQ(scan(bytes, job), 0u);
}

// Which chunk types land in each slot.
std::vector<std::string> slot_types(const KeptChunks& kept, int slot) {
  std::vector<uint8_t> as_file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  as_file.insert(as_file.end(), kept.slot[slot].begin(), kept.slot[slot].end());
  return testsupport::chunk_types(as_file);
}

TEST(CollectKeptChunks, PolicyByStripLevelAndProfile) {
  // PLTE and IDAT divide the slots: before PLTE, between the two, after IDAT. gAMA is the
  // exception, standing before PLTE but expected in slot 1. PLTE and tRNS land in no slot, nor
  // does the tEXt behind IEND.
  auto input = file_of({ihdr(8, 8, 8, 3), png_chunk("iCCP", {'a', 0, 0, 1}), png_chunk("gAMA", be32(45455)),
                        png_chunk("tEXt", {'k', 0, 'v'}), png_chunk("PLTE", {0, 0, 0}), png_chunk("tRNS", {0}),
                        png_chunk("npTc", {1}), png_chunk("bKGD", {0}), png_chunk("zTXt", {'z', 0, 0}), kIdat,
                        png_chunk("tIME", std::vector<uint8_t>(7)), kIend, png_chunk("tEXt", {'x', 0})});
  using V = std::vector<std::string>;
  struct Case {
    uint8_t strip;
    uint8_t keep_iccp;
    V slots[3];
  } cases[] = {
      {0, 1, {V{"iCCP", "tEXt"}, V{"gAMA", "npTc", "bKGD", "zTXt"}, V{"tIME"}}},
      {0, 0, {V{"tEXt"}, V{"gAMA", "npTc", "bKGD", "zTXt"}, V{"tIME"}}},
      {1, 1, {V{"iCCP"}, V{"npTc"}, V{}}},
      {1, 0, {V{}, V{}, V{}}},
      {2, 0, {V{}, V{}, V{}}},
  };
  for (const auto& c : cases) {
    Job job = fresh_job(0, c.strip);
    // No scan runs first, so the flag is set by hand. At strip 1 it decides over npTc as well as
    // iCCP: with 0 both are dropped.
    job.keep_iccp = c.keep_iccp;
    KeptChunks kept;
    ASSERT_TRUE(collect_kept_chunks(input, job, kept));
    for (int s = 0; s < 3; ++s) EXPECT_EQ(slot_types(kept, s), c.slots[s]) << int(c.strip) << " slot " << s;
  }
}

// The iCCP follows IDAT, where chunks otherwise go to slot 2. It goes to slot 0 and takes the
// later tEXt with it.
TEST(CollectKeptChunks, IccpMovesTheCurrentSlotBack) {
  auto input = file_of({ihdr(8, 8), kIdat, png_chunk("iCCP", {'a', 0, 0, 1}), png_chunk("tEXt", {'k', 0}), kIend});
  Job job = fresh_job(0, 0);
  KeptChunks kept;
  ASSERT_TRUE(collect_kept_chunks(input, job, kept));
  EXPECT_EQ(slot_types(kept, 0), (std::vector<std::string>{"iCCP", "tEXt"}));
}

TEST(CollectKeptChunks, GivesUpOnBrokenStructure) {
  Job job = fresh_job(0, 0);
  KeptChunks kept;
  auto bad_type = file_of({ihdr(8, 8), png_chunk(std::string("a\0cd", 4), {}), kIdat, kIend});
  EXPECT_FALSE(collect_kept_chunks(bad_type, job, kept));
  auto overlong = file_of({ihdr(8, 8), kIdat});
  // The length 0x1000 promises 4096 data bytes where four follow, and no IEND comes before it.
  overlong.insert(overlong.end(), {0, 0, 0x10, 0, 't', 'E', 'X', 't', 1, 2, 3, 4});
  EXPECT_FALSE(collect_kept_chunks(overlong, job, kept));
}

}  // namespace
