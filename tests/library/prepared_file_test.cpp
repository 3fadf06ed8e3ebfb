// The two steps of a file for a caller that shows results first: nothing is written by the first,
// and the second (and the way back) writes only over the version of the file it was meant for.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/platform/file_replace.h"
#include "core/platform/platform.h"
#include "support/test_support.h"
#include "trimvex/trimvex.h"

using namespace testsupport;

namespace {

// A photo-like gradient with noise: the default settings always find a smaller file.
std::vector<uint8_t> shrinkable_png() {
  std::vector<uint8_t> samples(64 * 48 * 3);
  uint32_t seed = 11;
  for (size_t i = 0; i < samples.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    samples[i] = uint8_t((i / 3) % 64 * 3 + ((seed >> 16) & 7));
  }
  return encode_png(64, 48, 3, samples);
}

// Modification times on some file systems are coarse: an edit must move the time for sure.
void touch_later(const std::string& path) {
  platform::FileTime t = platform::file_mtime(path);
  t.seconds += 5;
  platform::restore_mtime(path, t);
}

struct Prepared {
  TempDir dir;
  std::string path;
  std::vector<uint8_t> original;
  trimvex::PreparedFile prepared;
  explicit Prepared(const trimvex::Settings& settings = trimvex::Settings()) {
    path = dir.file("a.png");
    original = shrinkable_png();
    write_bytes(path, original);
    prepared = trimvex::prepare_file(path, settings);
  }
};

TEST(PreparedFile, TheFirstStepWritesNothingAndHoldsTheResult) {
  Prepared p;
  EXPECT_EQ(read_bytes(p.path), p.original);
  EXPECT_EQ(p.prepared.outcome, trimvex::Outcome::rewritten);
  EXPECT_TRUE(p.prepared.smaller);
  EXPECT_FALSE(p.prepared.replaced);
  EXPECT_FALSE(p.prepared.data.empty());
  EXPECT_EQ(p.prepared.bytes_out, p.prepared.data.size());
  EXPECT_LT(p.prepared.data.size(), p.original.size());
  EXPECT_TRUE(p.prepared.stamp.valid);
  EXPECT_EQ(p.prepared.stamp.size, p.original.size());
  EXPECT_EQ(p.prepared.stamp.sha256.size(), 64u);
}

TEST(PreparedFile, AppliedAndRestoredByteForByte) {
  Prepared p;
  std::vector<uint8_t> seen;
  const trimvex::ApplyResult applied =
      trimvex::apply_prepared(p.path, p.prepared.data, p.prepared.stamp, trimvex::Settings(),
                              [&](const std::vector<uint8_t>& current) {
                                seen = current;
                                return true;
                              });
  ASSERT_TRUE(applied.replaced) << applied.error;
  EXPECT_EQ(seen, p.original);  // the caller saw the very bytes that went
  EXPECT_EQ(read_bytes(p.path), p.prepared.data);
  EXPECT_EQ(applied.stamp.size, p.prepared.data.size());
  EXPECT_NE(applied.stamp.sha256, p.prepared.stamp.sha256);

  const trimvex::ApplyResult restored =
      trimvex::restore_file(p.path, p.original, applied.stamp, p.prepared.stamp.mtime_ns);
  ASSERT_TRUE(restored.replaced) << restored.error;
  EXPECT_EQ(read_bytes(p.path), p.original);
  EXPECT_EQ(platform::file_mtime(p.path).seconds * 1000000000 + platform::file_mtime(p.path).nanoseconds,
            p.prepared.stamp.mtime_ns);
}

// The user-edit guard: a file saved again after its result was made is never written over, by the
// step that applies the result nor by the one that puts the original back.
TEST(PreparedFile, AFileEditedSinceIsLeftAsItIs) {
  Prepared p;
  std::vector<uint8_t> edited = p.original;
  edited[edited.size() / 2] ^= 1;  // same size
  write_bytes(p.path, edited);
  touch_later(p.path);
  bool asked = false;
  const trimvex::ApplyResult applied = trimvex::apply_prepared(
      p.path, p.prepared.data, p.prepared.stamp, trimvex::Settings(), [&](const std::vector<uint8_t>&) {
        asked = true;
        return true;
      });
  EXPECT_FALSE(applied.replaced);
  EXPECT_TRUE(applied.changed);
  EXPECT_FALSE(asked);
  EXPECT_EQ(read_bytes(p.path), edited);

  // Same identity as far as the system can tell (time put back), other bytes: the hash tells.
  Prepared q;
  std::vector<uint8_t> same_size = q.original;
  same_size[same_size.size() / 2] ^= 1;
  const platform::FileTime before = platform::file_mtime(q.path);
  write_bytes(q.path, same_size);
  platform::restore_mtime(q.path, before);
  const trimvex::ApplyResult hashed = trimvex::apply_prepared(q.path, q.prepared.data, q.prepared.stamp);
  EXPECT_TRUE(hashed.changed);
  EXPECT_FALSE(hashed.replaced);
  EXPECT_EQ(read_bytes(q.path), same_size);
}

TEST(PreparedFile, ARevertNeverWritesOverAnEditOfTheResult) {
  Prepared p;
  const trimvex::ApplyResult applied = trimvex::apply_prepared(p.path, p.prepared.data, p.prepared.stamp);
  ASSERT_TRUE(applied.replaced);
  std::vector<uint8_t> edited = p.prepared.data;
  edited.push_back(0);
  write_bytes(p.path, edited);
  const trimvex::ApplyResult restored = trimvex::restore_file(p.path, p.original, applied.stamp);
  EXPECT_FALSE(restored.replaced);
  EXPECT_TRUE(restored.changed);
  EXPECT_EQ(read_bytes(p.path), edited);
}

TEST(PreparedFile, RefusalsLeaveTheFile) {
  Prepared p;
  // Not smaller than the file that was read.
  EXPECT_FALSE(trimvex::apply_prepared(p.path, p.original, p.prepared.stamp).replaced);
  // No stamp: where the bytes came from is unknown.
  EXPECT_FALSE(trimvex::apply_prepared(p.path, p.prepared.data, trimvex::FileStamp()).replaced);
  // The caller's own check said no.
  const trimvex::ApplyResult vetoed = trimvex::apply_prepared(
      p.path, p.prepared.data, p.prepared.stamp, trimvex::Settings(), [](const std::vector<uint8_t>&) { return false; });
  EXPECT_FALSE(vetoed.replaced);
  EXPECT_FALSE(vetoed.changed);
  EXPECT_EQ(read_bytes(p.path), p.original);
  // Gone since.
  std::remove(p.path.c_str());
  const trimvex::ApplyResult gone = trimvex::apply_prepared(p.path, p.prepared.data, p.prepared.stamp);
  EXPECT_FALSE(gone.replaced);
  EXPECT_TRUE(gone.changed);
}

TEST(PreparedFile, KeepTimeGivesTheTimeOfTheVersionRead) {
  Prepared p;
  trimvex::Settings keep;
  keep.keep_time = true;
  const trimvex::ApplyResult applied = trimvex::apply_prepared(p.path, p.prepared.data, p.prepared.stamp, keep);
  ASSERT_TRUE(applied.replaced);
  EXPECT_EQ(applied.stamp.mtime_ns, p.prepared.stamp.mtime_ns);
}

TEST(PreparedFile, FilesTurnedAwayHaveNoStamp) {
  TempDir dir;
  const trimvex::PreparedFile missing = trimvex::prepare_file(dir.file("none.png"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_FALSE(missing.stamp.valid);
  const std::string text = dir.file("notes.txt");
  write_bytes(text, std::vector<uint8_t>(100, 'x'));
  const trimvex::PreparedFile skipped = trimvex::prepare_file(text);
  EXPECT_EQ(skipped.outcome, trimvex::Outcome::skipped);
  EXPECT_FALSE(skipped.stamp.valid);
}

}  // namespace
