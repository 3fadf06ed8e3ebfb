/*
 * Builds small frame sets, assembles each one with assemble_apng and examines the resulting file
 * in two ways. chunks_of splits it into raw chunks, whose bytes show the choices made: rectangles,
 * sequence numbers, dispose and blend operations, bit depth and zlib window. expect_plays_as runs
 * it through a separate player and compares every canvas and delay with the input frames. A file
 * may thus be encoded in any way the chunk checks allow, as long as it plays back right.
 */
#include <lodepng.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/apng/apng_assemble.h"
#include "core/apng/apng_chunk_writer.h"
#include "core/engine/job.h"
#include "support/apng_support.h"

using namespace testsupport;

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct RawChunk {
  std::string type;
  std::vector<uint8_t> data;
};

std::vector<RawChunk> chunks_of(const std::vector<uint8_t>& png) {
  std::vector<RawChunk> out;
  // Starts after the 8-byte signature. Each chunk has 12 bytes around its data: length, type and
  // CRC, 4 each. IHDR with its 13 bytes of data thus moves pos from 8 to 33. The CRC is not
  // checked, and the length is taken as it stands, so the file must consist of whole chunks.
  for (size_t pos = 8; pos + 12 <= png.size();) {
    const uint32_t n = be32(&png[pos]);
    out.push_back({std::string(reinterpret_cast<const char*>(&png[pos + 4]), 4),
                   std::vector<uint8_t>(png.begin() + long(pos + 8), png.begin() + long(pos + 8 + n))});
    pos += 12 + n;
  }
  return out;
}

// Job{} zeroes the fields that are not set here.
Job make_job(uint8_t level = 0) {
  Job job{};
  job.png_level = level;
  job.image_threads = 1;
  return job;
}

FrameImage rgba_frame(uint32_t w, uint32_t h, std::vector<uint8_t> px, uint16_t dn = 1, uint16_t dd = 10) {
  FrameImage f;
  f.width = w;
  f.height = h;
  f.channels = 4;
  f.color_type = 6;
  f.pixels = std::move(px);
  f.delay_num = dn;
  f.delay_den = dd;
  return f;
}

// The frames as the reference player shows them, against the set that was assembled.
void expect_plays_as(const std::vector<uint8_t>& file, const std::vector<FrameImage>& frames) {
  Playback played;
  // A failed ASSERT leaves only this helper, not the test that called it, which then goes on to
  // its next step.
  ASSERT_TRUE(play_apng(file, played));
  ASSERT_EQ(played.frames.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    // Convert the working frame to RGBA by hand for the comparison.
    const FrameImage& f = frames[i];
    Image expected{f.width, f.height, {}};
    for (size_t p = 0; p < size_t(f.width) * f.height; ++p) {
      const uint8_t* s = &f.pixels[p * f.channels];
      uint8_t r = s[0], g = s[0], b = s[0], a = 255;
      if (f.color_type == LCT_GREY) {
        // The key is a 16-bit big-endian sample, so its low byte is trns[1]. The working pixels
        // and the key are both on the 8-bit scale, even for a set with a lower bit depth.
        if (f.trns.size() >= 2 && f.trns[1] == s[0]) a = 0;
      } else if (f.color_type == LCT_RGB) {
        r = s[0], g = s[1], b = s[2];
        if (f.trns.size() >= 6 && f.trns[1] == r && f.trns[3] == g && f.trns[5] == b) a = 0;
      } else if (f.color_type == LCT_PALETTE) {
        r = f.palette[s[0] * 3], g = f.palette[s[0] * 3 + 1], b = f.palette[s[0] * 3 + 2];
        // Palette entries past the end of trns are opaque, as in the tRNS chunk.
        a = s[0] < f.trns.size() ? f.trns[s[0]] : 255;
      } else if (f.color_type == LCT_GREY_ALPHA) {
        a = s[1];
      } else {
        g = s[1], b = s[2], a = s[3];
      }
      expected.rgba.insert(expected.rgba.end(), {r, g, b, a});
    }
    EXPECT_TRUE(same_visible_pixels(played.frames[i].canvas, expected)) << "frame " << i;
    EXPECT_EQ(played.frames[i].delay_num, f.delay_num);
    EXPECT_EQ(played.frames[i].delay_den, f.delay_den);
  }
}

TEST(LowerZlibWindow, HundredByHundredGreyFrameGetsCinfo6) {
  uint8_t header[2] = {0x78, 0xDA};
  // The size is that of the unpacked rows, each with one filter byte: 100 * 101 = 10100. CINFO 6
  // stands for a window of 2^14 = 16384 bytes, the smallest that covers it, as 2^13 = 8192 does
  // not. The low nibble 8 means deflate, hence 0x68.
  lower_zlib_window(header, 2, 100 * (100 + 1));
  EXPECT_EQ(header[0], 0x68);
  // The zlib header read as a big-endian number must be a multiple of 31, so a new first byte
  // needs new check bits in the second. With 0x68 and the level flags 0xC0 that gives 0xDE: 26846
  // = 866 * 31.
  EXPECT_EQ((header[0] * 256 + header[1]) % 31, 0);
  EXPECT_EQ(header[1] & 0xE0, 0xC0);  // level flags kept
  uint8_t tiny[2] = {0x78, 0x01};
  lower_zlib_window(tiny, 2, 10);
  EXPECT_EQ(tiny[0], 0x08);  // 256-byte window, never smaller
  EXPECT_EQ((tiny[0] * 256 + tiny[1]) % 31, 0);
  uint8_t other[2] = {0x79, 0x01};  // not deflate: left alone
  lower_zlib_window(other, 2, 10);
  EXPECT_EQ(other[0], 0x79);
}

TEST(AssembleApng, SingleFrameIsAPlainPngWithALoweredWindow) {
  FrameImage f;
  f.width = f.height = 100;
  f.channels = 1;
  f.color_type = 0;
  for (int i = 0; i < 10000; ++i) f.pixels.push_back(uint8_t(i * 7));
  for (uint8_t level : {0, 3}) {
    Job job = make_job(level);
    std::vector<uint8_t> out;
    ASSERT_EQ(assemble_apng(out, {f}, 0, false, RowFilterFlags{}, job), 0u);
    // One frame needs no animation chunks, so neither acTL nor fcTL may appear.
    EXPECT_EQ(chunk_types(out), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    const std::vector<RawChunk> c = chunks_of(out);
    // The high nibble of the first zlib byte is CINFO; the frame has the same 10100 bytes of rows
    // as in the test above, at both levels.
    EXPECT_EQ(c[1].data[0] >> 4, 6) << int(level);
    EXPECT_EQ(job.width, 100u);
    Image decoded;
    ASSERT_TRUE(decode_png(out, decoded));
    for (size_t i = 0; i < 10000; ++i) ASSERT_EQ(decoded.rgba[i * 4], f.pixels[i]);
  }
}

TEST(AssembleApng, OnePixelChangeGivesAOneByOneRectangleAndGapFreeSequence) {
  std::vector<uint8_t> base(8 * 8 * 4);
  for (size_t i = 0; i < base.size(); ++i) base[i] = uint8_t(i % 4 == 3 ? 255 : i * 13);
  std::vector<FrameImage> frames = {rgba_frame(8, 8, base)};
  std::vector<uint8_t> next = base;
  // Flips one bit in the red byte of the pixel at x 3, y 5. The third frame returns to base, so it
  // differs from the second in that same pixel.
  next[(5 * 8 + 3) * 4] ^= 0x40;
  frames.push_back(rgba_frame(8, 8, next, 2, 10));
  frames.push_back(rgba_frame(8, 8, base, 3, 10));
  Job job = make_job();
  std::vector<uint8_t> out;
  ASSERT_EQ(assemble_apng(out, frames, 3, false, RowFilterFlags{}, job), 0u);
  const std::vector<RawChunk> c = chunks_of(out);
  uint32_t expected_sequence = 0;
  std::vector<const RawChunk*> fctl;
  for (const RawChunk& k : c) {
    if (k.type == "fcTL" || k.type == "fdAT") {
      // Both chunk types begin with a sequence number and share one counter. The first frame's
      // IDAT has none, so with one fdAT per later frame the order is fcTL 0, IDAT, fcTL 1, fdAT 2,
      // fcTL 3, fdAT 4.
      EXPECT_EQ(be32(k.data.data()), expected_sequence++);
    }
    if (k.type == "fcTL") fctl.push_back(&k);
    if (k.type == "acTL") {
      // The first four bytes of acTL are the number of frames; the number of plays follows them.
      EXPECT_EQ(be32(k.data.data()), 3u);
    }
  }
  ASSERT_EQ(fctl.size(), 3u);
  EXPECT_EQ(be32(&fctl[1]->data[4]), 1u);   // width
  EXPECT_EQ(be32(&fctl[1]->data[8]), 1u);   // height
  EXPECT_EQ(be32(&fctl[1]->data[12]), 3u);  // x
  EXPECT_EQ(be32(&fctl[1]->data[16]), 5u);  // y
  expect_plays_as(out, frames);
}

TEST(AssembleApng, BlendOverOnlyWhenTheChangedPixelsAreOpaque) {
  // A sprite moving over transparent background: dispose to background and blend over apply.
  auto sprite_at = [](uint32_t x0, uint8_t alpha) {
    std::vector<uint8_t> px(16 * 16 * 4, 0);
    for (uint32_t y = 4; y < 8; ++y)
      for (uint32_t x = x0; x < x0 + 4; ++x) {
        uint8_t* p = &px[(y * 16 + x) * 4];
        // Green depends on the column in the canvas, not in the sprite. The sprite is 4 wide and
        // moves by 3, so the one column shared by two neighbouring frames keeps its colours.
        p[0] = 200, p[1] = uint8_t(x * 9), p[2] = 30, p[3] = alpha;
      }
    return px;
  };
  for (uint8_t alpha : {255, 128}) {
    std::vector<FrameImage> frames;
    for (uint32_t x = 0; x < 12; x += 3) frames.push_back(rgba_frame(16, 16, sprite_at(x, alpha)));
    // Level 4 also tries the still encoder's priced rows on each rectangle.
    for (unsigned run = 0; run < 4; ++run) {
      // The four runs pair levels 1 and 4 with row filters off and on.
      const uint8_t level = run < 2 ? 1 : 4;
      const bool filtered = run % 2 != 0;
      Job job = make_job(level);
      std::vector<uint8_t> out;
      RowFilterFlags flags;
      flags.use_row_filters = filtered;
      ASSERT_EQ(assemble_apng(out, frames, 0, false, flags, job), 0u);
      for (const RawChunk& k : chunks_of(out)) {
        if (k.type == "fcTL" && alpha != 255) {
          // Byte 25 of fcTL is the blend operation: 0 replaces the pixels, 1 blends over them.
          // Over a drawn canvas, a pixel of alpha 128 would mix with what lies below instead of
          // replacing it. For opaque sprites either operation passes.
          EXPECT_EQ(k.data[25], 0) << "translucent pixels never blend over";
        }
      }
      expect_plays_as(out, frames);
    }
  }
}

TEST(AssembleApng, PaletteAndKeyedSetsPlayBack) {
  // Palette with a transparent entry and a translucent one; grey with a key; RGB with a key.
  FrameImage p;
  p.width = 6;
  p.height = 4;
  p.channels = 1;
  p.color_type = 3;
  p.palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  // Index 0 is transparent, 1 opaque and 2 translucent; index 3 lies past the end of trns and is
  // therefore opaque.
  p.trns = {0, 255, 100};
  std::vector<FrameImage> pal;
  for (int i = 0; i < 4; ++i) {
    p.pixels.assign(24, 0);
    for (int k = 0; k < 6; ++k) p.pixels[size_t((i * 5 + k) % 24)] = uint8_t(1 + (i + k) % 3);
    pal.push_back(p);
  }
  FrameImage g;
  g.width = 5;
  g.height = 5;
  g.channels = 1;
  g.color_type = 0;
  g.trns = {0, 9};
  std::vector<FrameImage> grey;
  for (int i = 0; i < 3; ++i) {
    g.pixels.assign(25, 9);
    // The background of 9 is the key, so only this pixel shows. It moves down the diagonal with
    // the values 1, 51 and 101, none of which equals the key.
    g.pixels[size_t(i * 6)] = uint8_t(50 * i + 1);
    grey.push_back(g);
  }
  FrameImage r = g;
  r.channels = 3;
  r.color_type = 2;
  r.trns = {0, 1, 0, 2, 0, 3};
  std::vector<FrameImage> rgb;
  for (int i = 0; i < 3; ++i) {
    r.pixels.clear();
    for (int k = 0; k < 25; ++k) r.pixels.insert(r.pixels.end(), {1, 2, 3});
    // Byte i * 18 is the red of pixel i * 6, the same diagonal as in the grey set. Changing red
    // alone to 200 breaks the match with the key 1, 2, 3 and makes the pixel opaque.
    r.pixels[size_t(i * 18)] = 200;
    rgb.push_back(r);
  }
  for (const std::vector<FrameImage>* set : {&pal, &grey, &rgb}) {
    Job job = make_job(0);
    std::vector<uint8_t> out;
    ASSERT_EQ(assemble_apng(out, *set, 0, false, RowFilterFlags{true, true}, job), 0u);
    expect_plays_as(out, *set);
  }
}

// Grey and palette sets below 8 bits: rectangles that start and end inside a byte, keys stored in
// the samples' depth, filtered and unfiltered rows, all read back by libpng.
TEST(AssembleApng, PackedDepthsPlayBack) {
  struct Case {
    uint8_t color_type;
    uint8_t depth;
    unsigned levels;  // distinct values used
    // Grey levels are spread over 0 to 255, so the step is 255 / (levels - 1): 255, 85 and 17 for
    // 1, 2 and 4 bits. Palette indices are used as they are, with step 1.
    unsigned step;    // between grey levels
  } cases[] = {{3, 1, 2, 1}, {3, 2, 4, 1}, {3, 4, 16, 1}, {0, 1, 2, 255}, {0, 2, 4, 85}, {0, 4, 16, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.color_type) + " at " + std::to_string(c.depth));
    FrameImage f;
    f.width = 13;
    f.height = 5;
    f.channels = 1;
    f.color_type = c.color_type;
    f.bit_depth = c.depth;
    if (c.color_type == LCT_PALETTE) {
      for (unsigned i = 0; i < c.levels; ++i) f.palette.insert(f.palette.end(), {uint8_t(i * 15), uint8_t(200 - i), 9});
      f.trns = {0};  // entry 0 transparent
    } else {
      f.trns = {0, uint8_t(c.step)};  // the second level is the key
    }
    std::vector<FrameImage> frames;
    for (uint32_t k = 0; k < 4; ++k) {
      // The working frame holds one byte per pixel at every depth: 13 * 5 = 65.
      f.pixels.assign(65, 0);
      // A block that moves by 3 pixels, so rectangles start at odd bit offsets.
      for (uint32_t y = 1; y < 4; ++y)
        for (uint32_t x = 1 + 3 * k; x < 6 + 3 * k && x < 13; ++x)
          f.pixels[y * 13 + x] = uint8_t((x + y + k) % c.levels * c.step);
      frames.push_back(f);
    }
    // Level 4 also tries the still encoder's priced rows on each rectangle.
    for (unsigned run = 0; run < 4; ++run) {
      const uint8_t level = run < 2 ? 0 : 4;
      const bool filtered = run % 2 != 0;
      Job job = make_job(level);
      std::vector<uint8_t> out;
      ASSERT_EQ(assemble_apng(out, frames, 0, false, RowFilterFlags{filtered, false}, job), 0u);
      const std::vector<RawChunk> chunks = chunks_of(out);
      // Byte 8 of IHDR is the bit depth, which must be that of the frames.
      EXPECT_EQ(chunks[0].data[8], c.depth);
      if (c.color_type == LCT_GREY) {
        const auto trns = std::find_if(chunks.begin(), chunks.end(), [](const RawChunk& k) { return k.type == "tRNS"; });
        ASSERT_NE(trns, chunks.end());
        // The file stores the key as a sample of its own depth, so the 8-bit key of one step
        // becomes 1, for example 85 / 85 at 2 bits.
        EXPECT_EQ(trns->data, (std::vector<uint8_t>{0, 1}));
      }
      expect_plays_as(out, frames);
    }
  }
}

}  // namespace


namespace {

// A frame disposed to background before a smaller frame: some players clear to palette index 0
// whatever its alpha, so the background is used only when index 0 is the transparent entry.
TEST(AssembleApng, DisposeToBackgroundOnlyWhenIndexZeroIsTransparent) {
  // Collects byte 24 of each fcTL, the dispose operation: 0 leaves the canvas, 1 clears the
  // rectangle to background, 2 restores what was there before.
  auto dispose_ops = [](const std::vector<uint8_t>& png) {
    std::vector<int> ops;
    for (const RawChunk& c : chunks_of(png))
      if (c.type == "fcTL") ops.push_back(c.data[24]);
    return ops;
  };
  // clear is the index of the transparent entry and solid the other one, which is opaque: with
  // clear 0 it lies past the end of trns, with clear 1 it has alpha 255.
  for (uint8_t clear : {uint8_t(0), uint8_t(1)}) {
    const uint8_t solid = uint8_t(1 - clear);
    FrameImage f;
    f.width = 16;
    f.height = 16;
    f.channels = 1;
    f.color_type = 3;
    f.palette = {10, 20, 30, 40, 50, 60};
    f.trns = clear == 0 ? std::vector<uint8_t>{0} : std::vector<uint8_t>{255, 0};
    // A full picture, then one pixel on an otherwise clear canvas: clearing is the cheap way.
    f.pixels.assign(256, solid);
    std::vector<FrameImage> set = {f};
    f.pixels.assign(256, clear);
    f.pixels[17] = solid;
    set.push_back(f);
    Job job = make_job(0);
    std::vector<uint8_t> out;
    ASSERT_EQ(assemble_apng(out, set, 0, false, RowFilterFlags{}, job), 0u);
    const std::vector<int> ops = dispose_ops(out);
    ASSERT_EQ(ops.size(), 2u);
    // ops[0] is carried out before the second frame is drawn. With index 0 transparent the first
    // picture has to be cleared by disposal; otherwise the transparent pixels must come about
    // without it, and playback has to be right in both cases.
    if (clear == 0)
      EXPECT_EQ(ops[0], 1);
    else
      EXPECT_NE(ops[0], 1);
    expect_plays_as(out, set);
  }
}

}  // namespace
