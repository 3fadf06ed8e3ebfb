// The per-file layer around the engine call: what reaches the disk, and what does not.
#include <gtest/gtest.h>

#include <cerrno>

#include "core/files/optimise_file.h"
#include "core/platform/file_replace.h"
#include "support/jpeg_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

// A textured photo-like JPEG with plain Huffman tables, which a lossless pass always shrinks.
std::vector<uint8_t> shrinkable_jpeg() {
  // The linear congruential generator starts from a fixed seed, so every run encodes the same
  // picture and the size comparisons below are repeatable.
  JpegFixture f;
  f.width = 64;
  f.height = 64;
  f.samples.resize(64 * 64 * 3);
  uint32_t seed = 7;
  for (size_t i = 0; i < f.samples.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    // The ramp follows the column and the noise adds 0 to 31. In column 63 that is 189 + 31 = 220
    // at most, so the cast to a byte never wraps and puts no hard edges in the ramp.
    f.samples[i] = uint8_t((i / 3) % 64 * 3 + ((seed >> 16) & 31));
  }
  return encode_jpeg(f);
}

Options lossless_options() {
  Options options;
  init_options(options, 2);
  // The switch goes between the two calls so that derive_options already sees it.
  options.lossless = 1;
  derive_options(options);
  return options;
}

// Fails on the first call with an I/O error, so not one byte of the new file is written.
ssize_t failing_write(int, const void*, size_t) {
  errno = EIO;
  return -1;
}
int plain_sync(int) { return 0; }

TEST(OptimiseFile, FailedReplacementFailsTheFileAndKeepsIt) {
  TempDir dir;
  const std::string path = dir.file("t.jpg");
  const auto input = shrinkable_jpeg();
  write_bytes(path, input);
  // The sync succeeds, which leaves the write as the only cause of the failure.
  const platform::WriteOps failing = {failing_write, plain_sync};
  const FileOutcome outcome = optimise_file(path, lossless_options(), false, default_processors(), &failing);
  EXPECT_EQ(outcome.result.status, 1);
  EXPECT_TRUE(outcome.result.failure);
  EXPECT_FALSE(outcome.replaced);
  // The output size falls back to the input size because the old file is what remains on disk.
  EXPECT_EQ(outcome.bytes_out, input.size());
  EXPECT_EQ(read_bytes(path), input);
}

TEST(OptimiseFile, DryRunReportsTheSizeAndLeavesTheFile) {
  TempDir dir;
  const std::string path = dir.file("t.jpg");
  const auto input = shrinkable_jpeg();
  write_bytes(path, input);
  const FileOutcome dry = optimise_file(path, lossless_options(), true);
  EXPECT_EQ(dry.result.status, 0);
  EXPECT_FALSE(dry.replaced);
  EXPECT_EQ(dry.bytes_in, input.size());
  EXPECT_LT(dry.bytes_out, input.size());
  EXPECT_EQ(dry.result.kind, ImageKind::kJpeg);
  EXPECT_EQ(dry.result.mode, "jpeg lossless");
  // The smaller size is reported in bytes_out alone; the encoded bytes are not handed back.
  EXPECT_TRUE(dry.result.bytes.empty());
  EXPECT_EQ(read_bytes(path), input);

  const FileOutcome real = optimise_file(path, lossless_options());
  EXPECT_TRUE(real.replaced);
  // The dry run left the input as it was, so the real run starts from the same bytes and must
  // reach the size that was promised.
  EXPECT_EQ(real.bytes_out, dry.bytes_out);
  EXPECT_EQ(read_bytes(path).size(), real.bytes_out);
}

// Puts the given bytes in front of zeros, 100 bytes in all, so head may hold at most 100.
std::vector<uint8_t> headed(std::initializer_list<uint8_t> head) {
  std::vector<uint8_t> b(100, 0);
  std::copy(head.begin(), head.end(), b.begin());
  return b;
}

TEST(OptimiseImage, BadInputGetsAStatusAndNoBytes) {
  Options options;
  init_options(options, 2);
  derive_options(options);
  // The kind comes from the leading signature even when decoding then fails: the last two cases
  // have a valid start and nothing but zeros behind it. Empty input and plain text match no
  // signature and stay unknown.
  struct Case {
    std::vector<uint8_t> input;
    uint8_t status;
    ImageKind kind;
  } cases[] = {
      {{}, 1, ImageKind::kUnknown},
      {std::vector<uint8_t>(100, 'x'), 1, ImageKind::kUnknown},
      {headed({0x89, 'P', 'N', 'G', 13, 10, 26, 10}), 1, ImageKind::kPng},
      {headed({0xFF, 0xD8, 0xFF, 0xE0}), 1, ImageKind::kJpeg},
  };
  for (const Case& c : cases) {
    const EngineResult r = optimise_image(c.input, options);
    EXPECT_EQ(r.status, c.status) << int(c.kind);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_TRUE(r.keep_input);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_FALSE(r.error.empty());
  }
}

}  // namespace
