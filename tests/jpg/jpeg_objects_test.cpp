/*
 * Drives libjpeg compression through CompressorRecord and its growing memory destination, once
 * into a forced error and once to a complete file. Each run sets its jump target before the first
 * library call, creates the compressor, attaches the destination, fills in the image fields and
 * only then starts compressing. Library errors come back as a false result through longjmp.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <memory>
#include <vector>

#include "core/engine/jpeg_objects.h"

namespace {

// Writes rows of noise until the destination has grown, then makes the library fail (a marker
// after image data is a state error). The records must release everything afterwards; the
// sanitizers catch a leak or a double free.
bool fail_after_growth(CompressorRecord* c, const std::vector<JSAMPLE>* row, size_t* grown_to) {
  // The parameters are not changed after this point and the size goes out through a pointer, so
  // both survive the jump. No local here has a destructor that longjmp could skip.
  if (setjmp(c->error.jump)) return false;
  c->create();
  attach_memory_destination(&c->info, &c->destination);
  c->info.image_width = 512;
  c->info.image_height = 512;
  c->info.input_components = 3;
  c->info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c->info);
  jpeg_set_quality(&c->info, 100, TRUE);
  jpeg_start_compress(&c->info, TRUE);
  JSAMPROW p = const_cast<JSAMPROW>(row->data());
  while (c->info.next_scanline < 400) jpeg_write_scanlines(&c->info, &p, 1);
  *grown_to = c->destination.bytes.size();
  const JOCTET text[] = {'x'};
  jpeg_write_marker(&c->info, JPEG_COM, text, 1);
  return true;
}

TEST(JpegObjects, AFailureAfterTheBufferGrewReleasesEverything) {
  std::vector<JSAMPLE> row(512 * 3);
  uint32_t seed = 7;
  for (auto& v : row) {
    // The unsigned product wraps modulo 2^32, so the noise is the same on each run. The top byte
    // is used because the low bits of such a generator repeat quickly.
    seed = seed * 1664525u + 1013904223u;
    v = JSAMPLE(seed >> 24);
  }
  auto c = std::make_unique<CompressorRecord>(true);
  size_t grown_to = 0;
  EXPECT_FALSE(fail_after_growth(c.get(), &row, &grown_to));
  EXPECT_GT(grown_to, size_t(1) << 16) << "the buffer must have grown before the failure";
  EXPECT_FALSE(c->destination.bytes.empty());
  c.reset();
}

TEST(JpegObjects, ACompleteWriteReportsItsSize) {
  std::vector<JSAMPLE> row(64 * 3, 128);
  auto c = std::make_unique<CompressorRecord>(true);
  struct Run {
    static bool go(CompressorRecord* c, const std::vector<JSAMPLE>* row) {
      if (setjmp(c->error.jump)) return false;
      c->create();
      attach_memory_destination(&c->info, &c->destination);
      c->info.image_width = 64;
      c->info.image_height = 8;
      c->info.input_components = 3;
      c->info.in_color_space = JCS_RGB;
      jpeg_set_defaults(&c->info);
      jpeg_start_compress(&c->info, TRUE);
      JSAMPROW p = const_cast<JSAMPROW>(row->data());
      while (c->info.next_scanline < 8) jpeg_write_scanlines(&c->info, &p, 1);
      jpeg_finish_compress(&c->info);
      return true;
    }
  };
  ASSERT_TRUE(Run::go(c.get(), &row));
  // Guards the size() - 2 index below against wrapping.
  ASSERT_GT(c->destination.bytes.size(), 4u);
  EXPECT_EQ(c->destination.bytes[0], 0xFF);
  EXPECT_EQ(c->destination.bytes[1], 0xD8);
  // The end marker FF D9 must be the last two bytes, so the vector's size has to be the written
  // length, without spare buffer space after it.
  EXPECT_EQ(c->destination.bytes[c->destination.bytes.size() - 2], 0xFF);
  EXPECT_EQ(c->destination.bytes[c->destination.bytes.size() - 1], 0xD9);
}

}  // namespace
