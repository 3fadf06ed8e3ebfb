/*
 * Moves a whole set of frames to a pixel format with fewer bytes or without a palette, keeping
 * each visible pixel exact. reduce_frame_colours picks a reducer by the first frame's colour type.
 * The reducer scans the whole set before it changes a pixel, since one palette and one tRNS serve
 * all frames, and then rewrites them through convert_frames, directly or by way of build_palette.
 * Fully transparent pixels may lose their hidden colour, which lets them share one key value. When
 * no format fits, the frames stay as they are.
 */
#include <algorithm>
#include <bitset>
#include <unordered_map>

#include <lodepng.h>

#include "core/apng/frame_set.h"

namespace {

constexpr size_t kMaxColours = 256;

uint32_t pack(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}
uint8_t red(uint32_t c) { return uint8_t(c); }
uint8_t green(uint32_t c) { return uint8_t(c >> 8); }
uint8_t blue(uint32_t c) { return uint8_t(c >> 16); }
uint8_t alpha(uint32_t c) { return uint8_t(c >> 24); }

// Distinct colours in order of first appearance with their pixel counts; stops adding at 257.
class Census {
 public:
  void add(uint32_t colour) {
    // Runs of one colour skip the hash lookup. last_index_ starts at SIZE_MAX, so a first pixel of
    // value 0 is not mistaken for a repeat of the initial last_.
    if (colour == last_ && last_index_ < counts_.size()) {
      ++counts_[last_index_];
      return;
    }
    auto it = index_.find(colour);
    if (it != index_.end()) {
      last_ = colour;
      last_index_ = it->second;
      ++counts_[it->second];
      return;
    }
    // From here on the census is incomplete, so callers must test too_many() before they use the
    // colours or counts.
    if (colours_.size() == kMaxColours) {
      too_many_ = true;
      return;
    }
    last_ = colour;
    last_index_ = colours_.size();
    index_.emplace(colour, colours_.size());
    colours_.push_back(colour);
    counts_.push_back(1);
  }
  bool too_many() const { return too_many_; }
  size_t size() const { return colours_.size(); }
  const std::vector<uint32_t>& colours() const { return colours_; }
  const std::vector<uint64_t>& counts() const { return counts_; }

 private:
  std::unordered_map<uint32_t, size_t> index_;
  std::vector<uint32_t> colours_;
  std::vector<uint64_t> counts_;
  uint32_t last_ = 0;
  size_t last_index_ = SIZE_MAX;
  bool too_many_ = false;
};

// Rewrites every frame with a new pixel format; convert maps one source pixel to the new bytes.
template <typename Convert>
void convert_frames(std::vector<FrameImage>& frames, uint8_t color_type, uint8_t channels,
                    const std::vector<uint8_t>& palette, const std::vector<uint8_t>& trns,
                    Convert convert) {
  for (FrameImage& f : frames) {
    const size_t n = size_t(f.width) * f.height;
    std::vector<uint8_t> out(n * channels);
    // Reads with the frame's old channel count, so the format fields may be replaced only after
    // this loop.
    for (size_t i = 0; i < n; ++i) convert(f.pixels.data() + i * f.channels, out.data() + i * channels);
    f.pixels.swap(out);
    f.channels = channels;
    f.color_type = color_type;
    f.palette = palette;
    f.trns = trns;
  }
}

// Sorts the census into a palette (alpha ascending, then pixel count descending, then first
// appearance) and rewrites the frames as indices. colour_of maps a source pixel to its RGBA value.
template <typename ColourOf>
void build_palette(std::vector<FrameImage>& frames, const Census& census, bool add_transparent,
                   ColourOf colour_of) {
  std::vector<uint32_t> colours = census.colours();
  std::vector<uint64_t> counts = census.counts();
  // Callers ask for this entry only when no colour has alpha 0 and fewer than 256 exist. So v fits
  // a byte, the new colour is distinct, and it sorts to index 0.
  if (add_transparent) {
    const uint8_t v = uint8_t(colours.size());
    colours.push_back(pack(v, v, v, 0));
    counts.push_back(0);
  }
  std::vector<size_t> order(colours.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Putting opaque colours last keeps tRNS short, as entries past its end count as opaque. The
  // stable sort leaves ties in order of first appearance.
  std::stable_sort(order.begin(), order.end(), [&](size_t l, size_t r) {
    if (alpha(colours[l]) != alpha(colours[r])) return alpha(colours[l]) < alpha(colours[r]);
    return counts[l] > counts[r];
  });
  std::vector<uint8_t> palette;
  std::vector<uint8_t> trns;
  std::unordered_map<uint32_t, uint8_t> index_of;
  size_t last_translucent = 0;
  bool any_translucent = false;
  for (size_t i = 0; i < order.size(); ++i) {
    const uint32_t c = colours[order[i]];
    palette.push_back(red(c));
    palette.push_back(green(c));
    palette.push_back(blue(c));
    trns.push_back(alpha(c));
    index_of.emplace(c, uint8_t(i));
    if (alpha(c) != 255) {
      last_translucent = i;
      any_translucent = true;
    }
  }
  // Alphas 0, 128, 255, 255 leave a tRNS of two bytes; a fully opaque palette leaves none.
  trns.resize(any_translucent ? last_translucent + 1 : 0);
  convert_frames(frames, 3, 1, palette, trns, [&](const uint8_t* s, uint8_t* d) {
    d[0] = index_of.at(colour_of(s));
  });
}

// The first 12-bit colour (components multiples of 16) that is not in the set, or -1.
int first_free_12bit(const std::bitset<4096>& used) {
  // k holds one hex digit per component: 291 is 0x123, which stands for the colour 16, 32, 48.
  // Colours with other low bits can never equal a candidate, so 4096 flags are enough.
  for (int k = 0; k < 4096; ++k)
    if (!used[size_t(k)]) return k;
  return -1;
}

int first_free_level(const std::bitset<256>& used) {
  for (int k = 0; k < 256; ++k)
    if (!used[size_t(k)]) return k;
  return -1;
}

void reduce_rgba_frames(std::vector<FrameImage>& frames) {
  Census census;
  bool has_transparent = false;
  // Stays true with fully transparent pixels present; only an alpha from 1 to 254 clears it. That
  // is the condition for replacing the alpha channel with a key.
  bool all_opaque = true;
  bool all_grey = true;
  std::bitset<4096> used12;
  std::bitset<256> grey_levels;
  for (const FrameImage& f : frames) {
    const uint8_t* p = f.pixels.data();
    for (size_t i = 0, n = size_t(f.width) * f.height; i < n; ++i, p += 4) {
      census.add(pack(p[0], p[1], p[2], p[3]));
      if (p[3] == 0) has_transparent = true;
      if (p[3] != 0 && p[3] != 255) all_opaque = false;
      const bool grey = p[0] == p[1] && p[1] == p[2];
      // The hidden colour of a fully transparent pixel does not stop a move to grey.
      if (p[3] != 0 && !grey) all_grey = false;
      // Only opaque pixels reserve a value, because a key equal to a visible colour would turn
      // those pixels transparent.
      if (p[3] == 255) {
        if ((p[0] & 15) == 0 && (p[1] & 15) == 0 && (p[2] & 15) == 0)
          used12.set(size_t(p[0] / 16 * 256 + p[1] / 16 * 16 + p[2] / 16));
        if (grey) grey_levels.set(p[0]);
      }
    }
  }
  // Without a palette the choices are grey with alpha, or RGB with a key colour. Frames with both
  // real colour and partial alpha remain RGBA.
  if (census.too_many()) {
    if (all_grey) {
      convert_frames(frames, 4, 2, {}, {}, [](const uint8_t* s, uint8_t* d) {
        // Visible pixels have three equal components here, so one of them carries the grey level.
        d[0] = s[2];
        d[1] = s[3];
      });
    } else if (all_opaque) {
      const int k = first_free_12bit(used12);
      // Every candidate key is a visible colour, so the frames keep their alpha channel.
      if (k < 0) return;
      const uint8_t r = uint8_t(k / 256 * 16), g = uint8_t(k / 16 % 16 * 16), b = uint8_t(k % 16 * 16);
      convert_frames(frames, 2, 3, {}, {0, r, 0, g, 0, b}, [&](const uint8_t* s, uint8_t* d) {
        if (s[3] != 0) {
          d[0] = s[0], d[1] = s[1], d[2] = s[2];
        } else {
          d[0] = r, d[1] = g, d[2] = b;
        }
      });
    }
    return;
  }
  // Greys become plain grey samples only above 128 distinct colours; smaller sets go to a palette.
  if (all_grey && all_opaque && census.size() > 128) {
    const int level = first_free_level(grey_levels);
    // No free level means that 256 opaque greys fill the census. A transparent pixel would have
    // been colour 257 and ended in the branch above, so the fallback 0 is never written for one.
    const uint8_t key = uint8_t(level < 0 ? 0 : level);
    std::vector<uint8_t> trns;
    if (level >= 0) trns = {0, key};
    convert_frames(frames, 0, 1, {}, trns, [&](const uint8_t* s, uint8_t* d) {
      d[0] = s[3] != 0 ? s[0] : key;
    });
    return;
  }
  build_palette(frames, census, !has_transparent && census.size() != kMaxColours,
                [](const uint8_t* s) { return pack(s[0], s[1], s[2], s[3]); });
}

void reduce_rgb_frames(std::vector<FrameImage>& frames) {
  const FrameImage& first = frames.front();
  const bool has_key = first.trns.size() >= 6;
  // The key is copied out because convert_frames replaces the first frame's tRNS while later
  // pixels are still being tested against it.
  const uint8_t kr = has_key ? first.trns[1] : 0, kg = has_key ? first.trns[3] : 0,
                kb = has_key ? first.trns[5] : 0;
  auto is_key = [&](const uint8_t* p) { return has_key && p[0] == kr && p[1] == kg && p[2] == kb; };
  auto colour_of = [&](const uint8_t* p) {
    // Key pixels enter the census with alpha 0, so build_palette gives them a transparent entry of
    // their own.
    return is_key(p) ? pack(p[0], p[1], p[2], 0) : pack(p[0], p[1], p[2], 255);
  };
  Census census;
  bool key_used = false;
  bool all_grey = true;
  std::bitset<256> grey_levels;
  for (const FrameImage& f : frames) {
    const uint8_t* p = f.pixels.data();
    for (size_t i = 0, n = size_t(f.width) * f.height; i < n; ++i, p += 3) {
      census.add(colour_of(p));
      if (is_key(p)) {
        key_used = true;
      } else if (p[0] == p[1] && p[1] == p[2]) {
        grey_levels.set(p[0]);
      } else {
        all_grey = false;
      }
    }
  }
  if (census.too_many()) return;
  if (all_grey && census.size() > 128) {
    // The key pixels move to a grey level that no visible pixel has. The old key need not be grey
    // itself, since it is left out of the all_grey test.
    const int level = first_free_level(grey_levels);
    const uint8_t key = uint8_t(level < 0 ? 0 : level);
    std::vector<uint8_t> trns;
    if (level >= 0) trns = {0, key};
    convert_frames(frames, 0, 1, {}, trns, [&](const uint8_t* s, uint8_t* d) {
      d[0] = is_key(s) ? key : s[0];
    });
    return;
  }
  // A key that no pixel uses adds no census entry, so a transparent one is appended while there is
  // room.
  build_palette(frames, census, !key_used && census.size() != kMaxColours, colour_of);
}

// Alpha of only 0 and 255 becomes grey with a key; partial alpha needs a palette. With more than
// 256 grey and alpha pairs the frames stay unchanged, even if the alpha is binary.
void reduce_grey_alpha_frames(std::vector<FrameImage>& frames) {
  Census census;
  bool has_transparent = false;
  bool binary_alpha = true;
  std::bitset<256> grey_levels;
  for (const FrameImage& f : frames) {
    const uint8_t* p = f.pixels.data();
    for (size_t i = 0, n = size_t(f.width) * f.height; i < n; ++i, p += 2) {
      census.add(pack(p[0], p[0], p[0], p[1]));
      if (p[1] == 0) has_transparent = true;
      if (p[1] != 0 && p[1] != 255) binary_alpha = false;
      if (p[1] == 255) grey_levels.set(p[0]);
    }
  }
  if (census.too_many()) return;
  if (!binary_alpha) {
    build_palette(frames, census, !has_transparent && census.size() != kMaxColours,
                  [](const uint8_t* s) { return pack(s[0], s[0], s[0], s[1]); });
    return;
  }
  const int level = first_free_level(grey_levels);
  // As the census holds at most 256 pairs, 256 opaque levels leave no room for a transparent one,
  // and the fallback key goes unused.
  const uint8_t key = uint8_t(level < 0 ? 0 : level);
  std::vector<uint8_t> trns;
  if (level >= 0) trns = {0, key};
  convert_frames(frames, 0, 1, {}, trns, [&](const uint8_t* s, uint8_t* d) {
    d[0] = s[1] != 0 ? s[0] : key;
  });
}

// Turns palette frames into grey samples when the entries in use are opaque greys or fully
// transparent. One used entry with colour or partial alpha leaves the set as it is.
void reduce_palette_frames(std::vector<FrameImage>& frames) {
  const FrameImage& first = frames.front();
  const size_t entries = first.palette_size();
  std::vector<uint64_t> uses(256, 0);
  for (const FrameImage& f : frames)
    for (uint8_t index : f.pixels) ++uses[index];
  auto alpha_of = [&](size_t i) { return i < first.trns.size() ? first.trns[i] : uint8_t(255); };
  std::bitset<256> grey_levels;
  for (size_t i = 0; i < 256; ++i) {
    // Entries that no pixel refers to have no say, whatever their colour.
    if (uses[i] == 0) continue;
    if (i >= entries) return;  // an index without an entry: leave the set as it is
    const uint8_t a = alpha_of(i);
    const uint8_t* c = &first.palette[i * 3];
    if (a != 0 && a != 255) return;
    if (a == 255) {
      if (c[0] != c[1] || c[1] != c[2]) return;
      grey_levels.set(c[1]);
    }
  }
  const int level = first_free_level(grey_levels);
  const uint8_t key = uint8_t(level < 0 ? 0 : level);
  std::vector<uint8_t> trns;
  if (level >= 0) trns = {0, key};
  // Copies are needed because convert_frames overwrites the first frame's palette and tRNS, yet
  // later frames still look up their old indices.
  const std::vector<uint8_t> palette = first.palette;
  const std::vector<uint8_t> alphas = first.trns;
  convert_frames(frames, 0, 1, {}, trns, [&](const uint8_t* s, uint8_t* d) {
    const size_t i = s[0];
    const uint8_t a = i < alphas.size() ? alphas[i] : uint8_t(255);
    d[0] = a == 0 ? key : palette[i * 3 + 1];
  });
}

}  // namespace

// Gives fully transparent pixels one colour, so that pixels which look the same also have the same
// bytes and count as one colour in a census taken afterwards.
void clear_transparent_colour(FrameImage& frame) {
  const size_t n = size_t(frame.width) * frame.height;
  uint8_t* p = frame.pixels.data();
  if (frame.color_type == LCT_RGBA) {
    for (size_t i = 0; i < n; ++i, p += 4)
      if (p[3] == 0) p[0] = p[1] = p[2] = 0;
  } else if (frame.color_type == LCT_GREY_ALPHA) {
    for (size_t i = 0; i < n; ++i, p += 2)
      if (p[1] == 0) p[0] = 0;
  }
}

// Expects the frames to share the first one's colour type and, for keyed RGB or palette, its tRNS
// and palette. Grey frames are left alone.
void reduce_frame_colours(std::vector<FrameImage>& frames) {
  if (frames.empty()) return;
  switch (frames.front().color_type) {
    case 6: return reduce_rgba_frames(frames);
    case 2: return reduce_rgb_frames(frames);
    case 4: return reduce_grey_alpha_frames(frames);
    case 3: return reduce_palette_frames(frames);
    default: return;
  }
}

// Reserves a transparent value for frames that have none, without changing a pixel: the key is a
// value that no pixel in the set uses. An existing tRNS is kept, and with no free value nothing
// changes.
void add_transparent_key(std::vector<FrameImage>& frames) {
  if (frames.empty() || !frames.front().trns.empty()) return;
  const uint8_t color_type = frames.front().color_type;
  if (color_type == LCT_RGB) {
    std::bitset<4096> used;
    for (const FrameImage& f : frames) {
      const uint8_t* p = f.pixels.data();
      for (size_t i = 0, n = size_t(f.width) * f.height; i < n; ++i, p += 3)
        if ((p[0] & 15) == 0 && (p[1] & 15) == 0 && (p[2] & 15) == 0)
          used.set(size_t(p[0] / 16 * 256 + p[1] / 16 * 16 + p[2] / 16));
    }
    const int k = first_free_12bit(used);
    if (k < 0) return;
    const std::vector<uint8_t> trns = {0, uint8_t(k / 256 * 16), 0, uint8_t(k / 16 % 16 * 16), 0,
                                       uint8_t(k % 16 * 16)};
    for (FrameImage& f : frames) f.trns = trns;
  } else if (color_type == LCT_GREY) {
    std::bitset<256> used;
    for (const FrameImage& f : frames)
      for (uint8_t v : f.pixels) used.set(v);
    const int level = first_free_level(used);
    if (level < 0) return;
    for (FrameImage& f : frames) f.trns = {0, uint8_t(level)};
  }
}
