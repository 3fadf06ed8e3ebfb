/*
 * Tests the last step of a PNG run, where an encoded result either replaces the input or is
 * dropped. Each write_png_result test builds its byte buffers by hand, hands them over with a Job
 * and reads the outcome from an EngineResult, where keep_input means the input stays and otherwise
 * bytes holds the new file. The splice test works on bare chunk sequences and looks only at the
 * order of the chunk types.
 */
#include <gtest/gtest.h>

#include "core/engine/options.h"
#include "core/png/chunk_scan.h"
#include "core/engine/engine_result.h"
#include "core/engine/job.h"
#include "core/png/output_writer.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

Job job_for(uint32_t size) {
  Options options;
  init_options(options, 2);
  Job job;
  init_job(job, options, size);
  job.keep_iccp = 0;
  return job;
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

// A decodable 1 x 1 PNG padded with a text chunk to exactly size bytes (the result must pass the
// check by libpng before it may replace anything).
std::vector<uint8_t> png_of_size(size_t size) {
  std::vector<uint8_t> png = encode_png(1, 1, 4, {1, 2, 3, 255});
  // The 12 bytes are the new chunk's length, type and CRC, 4 each. The requested size must exceed
  // the bare PNG by at least 14, because the subtraction is unsigned and the two writes below need
  // two bytes of text.
  const size_t pad = size - png.size() - 12;
  std::vector<uint8_t> text(pad, 'x');
  text[0] = 'k';
  text[1] = 0;
  insert_chunk_before(png, "IEND", png_chunk("tEXt", text));
  return png;
}

TEST(WritePngResult, ReplacesOnlyWhenStrictlySmaller) {
  struct Case {
    size_t result_size;
    bool replaced;
  } cases[] = {{119, true}, {120, false}, {121, false}};
  for (const auto& c : cases) {
    const auto input = pattern(120, 1);
    Job job = job_for(uint32_t(input.size()));
    job.width = job.height = 1;
    auto result = png_of_size(c.result_size);
    ASSERT_EQ(result.size(), c.result_size);
    // Copied before the call, so the comparison does not depend on what the call does to result.
    const auto expected = result;
    std::vector<uint8_t> pixels;
    EngineResult out;
    EXPECT_EQ(write_png_result(input, result, pixels, job, out), 0u);
    EXPECT_EQ(out.keep_input, !c.replaced) << c.result_size;
    EXPECT_EQ(out.keep_input ? input : out.bytes, c.replaced ? expected : input) << c.result_size;
  }
}

TEST(WritePngResult, ResultThatDoesNotDecodeIsRefused) {
  const auto input = pattern(120, 1);
  Job job = job_for(uint32_t(input.size()));
  job.width = job.height = 1;
  // At 99 bytes against 120 the result would win on size, so only the decode check can refuse it.
  auto result = pattern(99, 9);
  std::vector<uint8_t> pixels;
  EngineResult out;
  EXPECT_EQ(write_png_result(input, result, pixels, job, out), 2u);
  EXPECT_TRUE(out.keep_input);
  EXPECT_FALSE(out.error.empty());
}

std::vector<uint8_t> file_of(const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const auto& c : chunks) f.insert(f.end(), c.begin(), c.end());
  return f;
}

TEST(SpliceKeptChunks, SlotsLandAroundPaletteAndImageData) {
  using V = std::vector<std::string>;
  const auto ihdr = png_chunk("IHDR", std::vector<uint8_t>(13));
  const auto idat = png_chunk("IDAT", {1});
  const auto iend = png_chunk("IEND", {});
  KeptChunks kept;
  kept.slot[0] = png_chunk("iCCP", {1});
  kept.slot[1] = png_chunk("gAMA", {1, 2, 3, 4});
  kept.slot[2] = png_chunk("tIME", std::vector<uint8_t>(7));
  // Two IDAT chunks in a row show that slot 1 goes before the first and slot 2 after the last.
  // Slot 0 has to come before PLTE.
  auto with_palette = file_of({ihdr, png_chunk("PLTE", {0, 0, 0}), png_chunk("tRNS", {0}), idat, idat, iend});
  ASSERT_TRUE(splice_kept_chunks(with_palette, kept));
  EXPECT_EQ(chunk_types(with_palette), (V{"IHDR", "iCCP", "PLTE", "tRNS", "gAMA", "IDAT", "IDAT", "tIME", "IEND"}));
  auto truecolour = file_of({ihdr, idat, iend});
  ASSERT_TRUE(splice_kept_chunks(truecolour, kept));
  EXPECT_EQ(chunk_types(truecolour), (V{"IHDR", "iCCP", "gAMA", "IDAT", "tIME", "IEND"}));
  // The explicit length 4 keeps the zero byte inside the type; without it the string would end
  // after "ID".
  auto broken = file_of({ihdr, png_chunk(std::string("ID\0T", 4), {1}), iend});
  EXPECT_FALSE(splice_kept_chunks(broken, kept));
}

TEST(WritePngResult, BrokenInputStructureWritesNothing) {
  auto input = file_of({png_chunk("IHDR", std::vector<uint8_t>(13)), png_chunk("IDAT", pattern(200, 3)),
                        png_chunk(std::string("tE\0t", 4), {1}), png_chunk("IEND", {})});
  Job job = job_for(uint32_t(input.size()));
  job.strip = 0;
  auto result = file_of({png_chunk("IHDR", std::vector<uint8_t>(13)), png_chunk("IDAT", {1}), png_chunk("IEND", {})});
  std::vector<uint8_t> pixels;
  EngineResult out;
  write_png_result(input, result, pixels, job, out);
  // A refusal shows in the EngineResult alone: the input is kept and no bytes are left behind,
  // while the Job is not marked as failed.
  EXPECT_TRUE(out.keep_input);
  EXPECT_TRUE(out.bytes.empty());
  EXPECT_EQ(job.failed, kJobOk);
}

}  // namespace
