/*
 * Writes small animated PNGs for tests, rewrites their chunk layout, and plays them back as full
 * canvases that can be compared. Files are taken apart by split_chunks and put together again with
 * png_chunk, which wraps each payload as a complete chunk. The builders number fcTL and fdAT
 * chunks from one shared counter, and the two layout rewriters renumber them after moving or
 * dropping chunks. play_apng wraps each frame's data in a PNG of its own, has decode_png decode it
 * and composites the result. same_animation then compares two such playbacks by time, so
 * animations cut into different frames can still match.
 */
#include "support/apng_support.h"

#include <zlib.h>

#include <cstring>
#include <numeric>
#include <stdexcept>

namespace testsupport {

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

// Succeeds only when an IEND is reached; a file that ends early gives false, with the chunks read
// so far left in the output. CRCs are stepped over without being compared, and bytes after IEND
// are ignored. Chunks are appended, so callers pass an empty vector.
bool split_chunks(const std::vector<uint8_t>& png, std::vector<Chunk>& chunks) {
  static const uint8_t sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (png.size() < 8 || std::memcmp(png.data(), sig, 8) != 0) return false;
  size_t pos = 8;
  while (pos + 12 <= png.size()) {
    const uint32_t n = be32(&png[pos]);
    // A chunk takes 12 bytes besides its payload: length, type and CRC. The loop condition keeps
    // this subtraction from wrapping below zero.
    if (n > png.size() - pos - 12) return false;
    chunks.push_back({std::string(reinterpret_cast<const char*>(&png[pos + 4]), 4),
                      std::vector<uint8_t>(png.begin() + long(pos + 8), png.begin() + long(pos + 8 + n))});
    pos += 12 + size_t(n);
    if (chunks.back().type == "IEND") return true;
  }
  return false;
}

// The IDAT payloads together form one zlib stream, which the caller can put into an IDAT or fdAT
// chunk of another file.
std::vector<uint8_t> image_data(const std::vector<uint8_t>& png) {
  std::vector<Chunk> chunks;
  if (!split_chunks(png, chunks)) throw std::runtime_error("fixture png unreadable");
  std::vector<uint8_t> data;
  for (const Chunk& c : chunks)
    if (c.type == "IDAT") data.insert(data.end(), c.data.begin(), c.data.end());
  return data;
}

struct Control {
  uint32_t w, h, x, y;
  uint16_t dn, dd;
  uint8_t dispose, blend;
};

// Weights colours by alpha, with both weights scaled by 255 to stay in integers. For sa 128 over
// an opaque pixel, u is 32640, v is 32385 and a is 65025: colour 200 over 100 gives 9766500 /
// 65025 = 150, and the alpha is 65025 / 255 = 255.
void blend_pixel(const uint8_t* s, uint8_t* d) {
  // Straight-alpha "over" in integers, as the APNG blend op describes it.
  const unsigned sa = s[3];
  // An invisible destination has no colour to contribute, so the source is copied unchanged. Past
  // this and the next early return sa is at least 1, so the division by a never meets zero.
  if (sa == 255 || d[3] == 0) {
    std::memcpy(d, s, 4);
    return;
  }
  if (sa == 0) return;
  const unsigned u = sa * 255, v = (255 - sa) * d[3], a = u + v;
  for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * u + d[c] * v) / a);
  d[3] = uint8_t(a / 255);
}

}  // namespace

std::vector<uint8_t> build_apng(uint32_t width, uint32_t height, int channels,
                                const std::vector<FixtureFrame>& frames, uint32_t num_plays) {
  // Indexed by channel count: 1 is grey (0), 2 grey with alpha (4), 3 RGB (2), 4 RGBA (6). Entry 0
  // is a filler.
  static const uint8_t color_types[5] = {0, 0, 4, 2, 6};
  std::vector<uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
  std::vector<uint8_t> d;
  put32(d, width);
  put32(d, height);
  d.insert(d.end(), {8, color_types[channels], 0, 0, 0});
  auto append = [&](const std::string& type, const std::vector<uint8_t>& data) {
    const std::vector<uint8_t> c = png_chunk(type, data);
    out.insert(out.end(), c.begin(), c.end());
  };
  append("IHDR", d);
  d.clear();
  put32(d, uint32_t(frames.size()));
  put32(d, num_plays);
  append("acTL", d);
  // fcTL and fdAT draw from the same counter, while IDAT carries no number. Three frames give fcTL
  // 0, IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
  uint32_t seq = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const FixtureFrame& f = frames[i];
    d.clear();
    put32(d, seq++);
    put32(d, f.width);
    put32(d, f.height);
    put32(d, f.x);
    put32(d, f.y);
    put16(d, f.delay_num);
    put16(d, f.delay_den);
    d.push_back(f.dispose_op);
    d.push_back(f.blend_op);
    append("fcTL", d);
    const std::vector<uint8_t> data = image_data(encode_png(f.width, f.height, channels, f.samples));
    if (i == 0) {
      append("IDAT", data);
    } else {
      d.clear();
      put32(d, seq++);
      d.insert(d.end(), data.begin(), data.end());
      append("fdAT", d);
    }
  }
  append("IEND", {});
  return out;
}

std::vector<uint8_t> build_apng16(uint32_t width, uint32_t height, int channels,
                                  const std::vector<FixtureFrame>& frames, bool default_hidden) {
  static const uint8_t color_types[5] = {0, 0, 4, 2, 6};
  std::vector<uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
  std::vector<uint8_t> d;
  auto append = [&](const std::string& type, const std::vector<uint8_t>& data) {
    const std::vector<uint8_t> c = png_chunk(type, data);
    out.insert(out.end(), c.begin(), c.end());
  };
  // Puts filter type 0 before each row and compresses the lot. A row is width x channels x 2
  // bytes, so f.samples must hold height times that many.
  auto deflate_rows = [&](const FixtureFrame& f) {
    std::vector<uint8_t> raw;
    const size_t row = size_t(f.width) * size_t(channels) * 2;
    for (uint32_t y = 0; y < f.height; ++y) {
      raw.push_back(0);
      raw.insert(raw.end(), f.samples.begin() + long(y * row), f.samples.begin() + long((y + 1) * row));
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(size);
    // compress replaces size, the room available, with the number of bytes written; the buffer is
    // then cut to it so that no unused tail enters the chunk.
    if (compress(z.data(), &size, raw.data(), uLong(raw.size())) != Z_OK) throw std::runtime_error("deflate");
    z.resize(size);
    return z;
  };
  put32(d, width);
  put32(d, height);
  d.insert(d.end(), {16, color_types[channels], 0, 0, 0});
  append("IHDR", d);
  d.clear();
  // acTL counts animation frames, and a hidden default image is not one: three entries with
  // default_hidden give 2.
  put32(d, uint32_t(frames.size() - (default_hidden ? 1 : 0)));
  put32(d, 0);
  append("acTL", d);
  uint32_t seq = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const FixtureFrame& f = frames[i];
    // A hidden default image gets no fcTL, so sequence number 0 goes to the fcTL of the second
    // entry.
    if (!(i == 0 && default_hidden)) {
      d.clear();
      put32(d, seq++);
      for (uint32_t v : {f.width, f.height, f.x, f.y}) put32(d, v);
      put16(d, f.delay_num);
      put16(d, f.delay_den);
      d.push_back(f.dispose_op);
      d.push_back(f.blend_op);
      append("fcTL", d);
    }
    const std::vector<uint8_t> data = deflate_rows(f);
    if (i == 0) {
      append("IDAT", data);
    } else {
      d.clear();
      put32(d, seq++);
      d.insert(d.end(), data.begin(), data.end());
      append("fdAT", d);
    }
  }
  append("IEND", {});
  return out;
}

// Collects controls and data per fcTL, decodes the default image, then composites frame by frame.
// controls and data grow together, so data[i] always belongs to controls[i]. On failure out may be
// partly filled.
bool play_apng(const std::vector<uint8_t>& file, Playback& out) {
  out = Playback{};
  std::vector<Chunk> chunks;
  if (!split_chunks(file, chunks) || chunks.empty() || chunks[0].type != "IHDR" || chunks[0].data.size() != 13)
    return false;
  const uint32_t W = be32(&chunks[0].data[0]), H = be32(&chunks[0].data[4]);
  // The limit keeps one RGBA canvas at 1 GiB or less; a copy of the canvas is stored for each
  // frame.
  if (W == 0 || H == 0 || W > 16384 || H > 16384) return false;
  std::vector<uint8_t> before_idat;  // PLTE, tRNS and other chunks every frame needs
  bool animated = false, seen_idat = false;
  std::vector<Control> controls;
  std::vector<std::vector<uint8_t>> data;  // per fcTL
  std::vector<uint8_t> default_data;
  bool default_in_animation = false;
  for (size_t i = 1; i < chunks.size(); ++i) {
    const Chunk& c = chunks[i];
    if (c.type == "acTL") {
      if (c.data.size() != 8 || seen_idat) return false;
      animated = true;
      out.num_plays = be32(&c.data[4]);
    } else if (c.type == "fcTL") {
      if (c.data.size() != 26) return false;
      const uint8_t* p = c.data.data();
      Control k{be32(p + 4), be32(p + 8), be32(p + 12), be32(p + 16), uint16_t(p[20] << 8 | p[21]),
                uint16_t(p[22] << 8 | p[23]), p[24], p[25]};
      // The sums are made in 64 bits, since a 32-bit offset plus size could wrap and pass the
      // bounds test. The compositing loops rely on this check for their indexing.
      if (k.w == 0 || k.h == 0 || uint64_t(k.x) + k.w > W || uint64_t(k.y) + k.h > H || k.dispose > 2 || k.blend > 1)
        return false;
      // An fcTL ahead of the image data makes the default image the first frame; its IDAT bytes
      // then go to data[0] as well as to default_data.
      if (!seen_idat) default_in_animation = true;
      controls.push_back(k);
      data.emplace_back();
    } else if (c.type == "IDAT") {
      seen_idat = true;
      default_data.insert(default_data.end(), c.data.begin(), c.data.end());
      if (default_in_animation && controls.size() == 1) data[0].insert(data[0].end(), c.data.begin(), c.data.end());
    } else if (c.type == "fdAT") {
      if (c.data.size() < 4 || controls.empty()) return false;
      data.back().insert(data.back().end(), c.data.begin() + 4, c.data.end());
    } else if (c.type != "IEND" && !seen_idat) {
      const std::vector<uint8_t> whole = png_chunk(c.type, c.data);
      before_idat.insert(before_idat.end(), whole.begin(), whole.end());
    }
  }
  {
    std::vector<uint8_t> png = {137, 80, 78, 71, 13, 10, 26, 10};
    const std::vector<uint8_t> ihdr = png_chunk("IHDR", chunks[0].data);
    png.insert(png.end(), ihdr.begin(), ihdr.end());
    png.insert(png.end(), before_idat.begin(), before_idat.end());
    const std::vector<uint8_t> idat = png_chunk("IDAT", default_data), iend = png_chunk("IEND", {});
    png.insert(png.end(), idat.begin(), idat.end());
    png.insert(png.end(), iend.begin(), iend.end());
    if (!decode_png(png, out.default_image)) return false;
  }
  // A still picture becomes one frame with a nominal delay of 1/10 s, so callers find at least one
  // frame after success.
  if (!animated || controls.empty()) {
    PlayedFrame f;
    f.canvas = out.default_image;
    f.delay_num = 1;
    f.delay_den = 10;
    out.frames.push_back(std::move(f));
    return true;
  }
  out.animated = true;
  Image canvas;
  canvas.width = W;
  canvas.height = H;
  canvas.rgba.assign(size_t(W) * H * 4, 0);
  for (size_t i = 0; i < controls.size(); ++i) {
    Control k = controls[i];
    // Before the first frame there is no earlier canvas to restore, so APNG treats "previous" (2)
    // as "background" (1) here.
    if (i == 0 && k.dispose == 2) k.dispose = 1;
    // Only width and height change per frame; bit depth, colour type and interlacing come from the
    // file's own IHDR.
    std::vector<uint8_t> ihdr_data = chunks[0].data;
    for (int b = 0; b < 4; ++b) {
      ihdr_data[b] = uint8_t(k.w >> (24 - 8 * b));
      ihdr_data[4 + b] = uint8_t(k.h >> (24 - 8 * b));
    }
    std::vector<uint8_t> png = {137, 80, 78, 71, 13, 10, 26, 10};
    for (const std::vector<uint8_t>& c : {png_chunk("IHDR", ihdr_data)}) png.insert(png.end(), c.begin(), c.end());
    png.insert(png.end(), before_idat.begin(), before_idat.end());
    for (const std::vector<uint8_t>& c : {png_chunk("IDAT", data[i]), png_chunk("IEND", {})})
      png.insert(png.end(), c.begin(), c.end());
    Image frame;
    if (!decode_png(png, frame) || frame.width != k.w || frame.height != k.h) return false;
    // Kept from before the frame is drawn, because dispose 2 brings back exactly this state.
    const Image saved = canvas;
    for (uint32_t y = 0; y < k.h; ++y)
      for (uint32_t x = 0; x < k.w; ++x) {
        const uint8_t* s = &frame.rgba[(size_t(y) * k.w + x) * 4];
        uint8_t* t = &canvas.rgba[((size_t(k.y) + y) * W + k.x + x) * 4];
        if (k.blend == 0 || i == 0)
          std::memcpy(t, s, 4);
        else
          blend_pixel(s, t);
      }
    // The canvas is recorded before disposal, which affects only what the next frame is drawn on.
    out.frames.push_back({canvas, k.dn, k.dd});
    if (k.dispose == 2) {
      canvas = saved;
    } else if (k.dispose == 1) {
      for (uint32_t y = 0; y < k.h; ++y)
        std::memset(&canvas.rgba[((size_t(k.y) + y) * W + k.x) * 4], 0, size_t(k.w) * 4);
    }
  }
  return true;
}

// The old IDAT chunks are dropped and the fdAT chunks of the first fcTL turn into IDAT. IDAT, fcTL
// 0, fdAT 1, fcTL 2, fdAT 3 becomes fcTL 0, IDAT, fcTL 1, fdAT 2. The acTL count stays, as the
// number of fcTL chunks does.
std::vector<uint8_t> promote_first_frame(const std::vector<uint8_t>& file) {
  std::vector<Chunk> chunks;
  if (!split_chunks(file, chunks)) return {};
  size_t first_idat = chunks.size(), first_fctl = chunks.size();
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].type == "IDAT" && first_idat == chunks.size()) first_idat = i;
    if (chunks[i].type == "fcTL" && first_fctl == chunks.size()) first_fctl = i;
  }
  if (first_idat == chunks.size() || first_fctl == chunks.size() || first_fctl < first_idat) return {};
  std::vector<uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
  uint32_t seq = 0;
  bool in_first = false;
  for (size_t i = 0; i < chunks.size(); ++i) {
    Chunk c = chunks[i];
    if (c.type == "IDAT") continue;
    // True from the first fcTL up to the next one, so a first frame split over several fdAT chunks
    // is converted whole.
    if (c.type == "fcTL") in_first = i == first_fctl;
    if ((c.type == "fcTL" || c.type == "fdAT") && c.data.size() >= 4) {
      if (c.type == "fdAT" && in_first) {
        c.type = "IDAT";
        // fdAT data starts with a 4-byte sequence number that IDAT does not have. No number is
        // used up here, which keeps the later ones consecutive.
        c.data.erase(c.data.begin(), c.data.begin() + 4);
      } else {
        for (int b = 0; b < 4; ++b) c.data[size_t(b)] = uint8_t(seq >> (24 - 8 * b));
        ++seq;
      }
    }
    const std::vector<uint8_t> whole = png_chunk(c.type, c.data);
    out.insert(out.end(), whole.begin(), whole.end());
  }
  return out;
}

std::vector<uint8_t> move_default_out_of_animation(const std::vector<uint8_t>& file) {
  std::vector<Chunk> chunks;
  if (!split_chunks(file, chunks)) return {};
  size_t first_idat = chunks.size(), first_fctl = chunks.size();
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].type == "IDAT" && first_idat == chunks.size()) first_idat = i;
    if (chunks[i].type == "fcTL" && first_fctl == chunks.size()) first_fctl = i;
  }
  // A file without fcTL is caught here too: first_fctl is then chunks.size(), which is beyond any
  // IDAT.
  if (first_idat == chunks.size() || first_fctl > first_idat) return {};
  std::vector<uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
  uint32_t seq = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    Chunk c = chunks[i];
    if (i == first_fctl) continue;
    if (c.type == "acTL" && c.data.size() == 8) {
      const uint32_t n = be32(c.data.data()) - 1;
      for (int b = 0; b < 4; ++b) c.data[size_t(b)] = uint8_t(n >> (24 - 8 * b));
    }
    if ((c.type == "fcTL" || c.type == "fdAT") && c.data.size() >= 4) {
      for (int b = 0; b < 4; ++b) c.data[size_t(b)] = uint8_t(seq >> (24 - 8 * b));
      ++seq;
    }
    const std::vector<uint8_t> whole = png_chunk(c.type, c.data);
    out.insert(out.end(), whole.begin(), whole.end());
  }
  return out;
}

// Expects playbacks filled by a successful play_apng. The default images are compared first, then
// the timelines, unless just one side is a still.
bool same_animation(const Playback& a, const Playback& b, std::string& why) {
  if (!same_visible_pixels(a.default_image, b.default_image)) {
    why = "pixels differ in the default image";
    return false;
  }
  // Tries both role assignments, and goes on only if one side is animated and the other is not.
  // Loop count and duration are then left out of the comparison, since a still has no meaningful
  // ones.
  for (const auto& [animation, still] : {std::make_pair(&a, &b), std::make_pair(&b, &a)}) {
    if (still->animated || !animation->animated) continue;
    for (size_t i = 0; i < animation->frames.size(); ++i)
      if (!same_visible_pixels(animation->frames[i].canvas, still->frames[0].canvas)) {
        why = "frame " + std::to_string(i) + " differs from the still picture";
        return false;
      }
    return true;
  }
  if (a.num_plays != b.num_plays) {
    why = "loop count " + std::to_string(a.num_plays) + " vs " + std::to_string(b.num_plays);
    return false;
  }
  // Times in a common unit: the least common multiple of all denominators.
  uint64_t unit = 1;
  // With delays of 1/10 and 3/100 the unit becomes 100, and the frames last 10 and 3 ticks. Whole
  // ticks avoid rounding when durations are compared.
  for (const Playback* p : {&a, &b})
    for (const PlayedFrame& f : p->frames) unit = std::lcm(unit, uint64_t(f.delay_den == 0 ? 100 : f.delay_den));
  // Gives one entry more than there are frames; the last is the total duration.
  auto starts = [&](const Playback& p) {
    std::vector<uint64_t> t(1, 0);
    for (const PlayedFrame& f : p.frames)
      t.push_back(t.back() + uint64_t(f.delay_num) * (unit / (f.delay_den == 0 ? 100 : f.delay_den)));
    return t;
  };
  const std::vector<uint64_t> ta = starts(a), tb = starts(b);
  if (ta.back() != tb.back()) {
    why = "total duration differs";
    return false;
  }
  // The frame shown at time t: the last one starting at or before t that lasts beyond t.
  auto shown = [](const std::vector<uint64_t>& t, uint64_t at) {
    // Frames of zero length are passed over: with starts 0, 10, 10, 13, time 10 selects frame 2,
    // not frame 1.
    size_t k = 0;
    for (size_t i = 0; i + 1 < t.size(); ++i)
      if (t[i] <= at && at < t[i + 1]) k = i;
    return k;
  };
  // The picture can change only where a frame of either side starts, so testing those moments
  // covers the whole duration. The final entry is the end, where nothing starts.
  std::vector<uint64_t> moments(ta.begin(), ta.end() - 1);
  moments.insert(moments.end(), tb.begin(), tb.end() - 1);
  // When no frame has a duration, shown falls back to index 0 and the two first frames are
  // compared.
  if (ta.back() == 0) moments = {0};
  for (uint64_t m : moments) {
    const size_t ia = shown(ta, m), ib = shown(tb, m);
    if (!same_visible_pixels(a.frames[ia].canvas, b.frames[ib].canvas)) {
      why = "pixels differ at time " + std::to_string(m) + " (frames " + std::to_string(ia) + " and " +
            std::to_string(ib) + ")";
      return false;
    }
  }
  return true;
}

std::vector<uint8_t> first_chunk(const std::vector<uint8_t>& png, const std::string& type) {
  std::vector<Chunk> chunks;
  // The result is ignored on purpose of use with incomplete files: chunks read before a break can
  // still be found.
  split_chunks(png, chunks);
  for (const Chunk& c : chunks)
    if (c.type == type) return png_chunk(c.type, c.data);
  return {};
}

}  // namespace testsupport
