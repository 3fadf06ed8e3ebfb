/*
 * Chooses an exact layout for pixels of 16 bits per sample and rewrites them into it. One pass
 * settles grey, opaque and on-or-off alpha; a search for an unused key colour follows only when
 * alpha is on-or-off but not fully opaque. Packing drops channels without checking them, so it
 * needs the same pixels the format was chosen from. The 8-bit reduction likewise trusts that its
 * test was run first where exactness matters.
 */
#include "core/png/sixteen_bit.h"

namespace {

constexpr size_t kPixelBytes = 8;

uint16_t sample(const uint8_t* p, unsigned channel) {
  return uint16_t(uint16_t(p[channel * 2]) << 8 | p[channel * 2 + 1]);
}

// Moves the caller's pointer on by two bytes, so successive calls lay samples end to end.
void put_sample(uint8_t*& out, uint16_t v) {
  *out++ = uint8_t(v >> 8);
  *out++ = uint8_t(v);
}

bool same_rgb(const uint8_t* p, const uint16_t rgb[3]) {
  return sample(p, 0) == rgb[0] && sample(p, 1) == rgb[1] && sample(p, 2) == rgb[2];
}

// A colour that no opaque pixel has: the first transparent pixel's own colour when it is free
// (it is the key a keyed input already used), else one whose red, green or blue value no opaque
// pixel uses. False when none is found.
bool find_free_key(const std::vector<uint8_t>& rgba16, bool grey, uint16_t key[3]) {
  const size_t n = rgba16.size() / kPixelBytes;
  const uint8_t* first = nullptr;
  for (size_t i = 0; i < n && !first; ++i)
    if (sample(&rgba16[i * kPixelBytes], 3) == 0) first = &rgba16[i * kPixelBytes];
  if (first) {
    uint16_t own[3] = {sample(first, 0), sample(first, 1), sample(first, 2)};
    // A grey key is one value, so a transparent pixel with unequal channels cannot lend its colour
    // to a grey image.
    if (!grey || (own[0] == own[1] && own[0] == own[2])) {
      bool used = false;
      for (size_t i = 0; i < n && !used; ++i) {
        const uint8_t* p = &rgba16[i * kPixelBytes];
        used = sample(p, 3) != 0 && same_rgb(p, own);
      }
      if (!used) {
        for (int c = 0; c < 3; ++c) key[c] = own[c];
        return true;
      }
    }
  }
  // A grey key must stay grey, so only its one value can vary.
  for (unsigned channel = 0; channel < (grey ? 1u : 3u); ++channel) {
    std::vector<bool> used(65536, false);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* p = &rgba16[i * kPixelBytes];
      if (sample(p, 3) != 0) used[sample(p, channel)] = true;
    }
    // One value missing from one channel is enough, whatever the other channels hold: if opaque
    // pixels use red 0 and 1 but not 2, the key is (2, 0, 0), or (2, 2, 2) for grey.
    for (uint32_t v = 0; v < 65536; ++v) {
      if (used[v]) continue;
      for (int c = 0; c < 3; ++c) key[c] = grey || unsigned(c) == channel ? uint16_t(v) : 0;
      return true;
    }
  }
  return false;
}

}  // namespace

bool reduces_to_8_bits(const std::vector<uint8_t>& rgba16) {
  for (size_t i = 0; i + kPixelBytes <= rgba16.size(); i += kPixelBytes) {
    const uint8_t* p = &rgba16[i];
    const bool shows = p[6] != 0 || p[7] != 0;
    // A hidden pixel starts at channel 3, so its colour is not compared. Sample 0x1212 passes,
    // 0x1234 fails.
    for (unsigned c = shows ? 0 : 3; c < 4; ++c)
      if (p[c * 2] != p[c * 2 + 1]) return false;
  }
  return true;
}

void reduce_to_8_bits(const std::vector<uint8_t>& rgba16, std::vector<uint8_t>& rgba8) {
  rgba8.resize(rgba16.size() / 2);
  for (size_t i = 0; i < rgba8.size(); ++i) rgba8[i] = rgba16[i * 2];
}

SixteenBitFormat choose_sixteen_bit_format(const std::vector<uint8_t>& rgba16) {
  SixteenBitFormat f;
  bool opaque = true;
  bool binary = true;
  bool grey = true;
  for (size_t i = 0; i + kPixelBytes <= rgba16.size(); i += kPixelBytes) {
    const uint8_t* p = &rgba16[i];
    const uint16_t a = sample(p, 3);
    if (a != 65535) opaque = false;
    if (a != 0 && a != 65535) binary = false;
    if (a != 0 && (sample(p, 0) != sample(p, 1) || sample(p, 0) != sample(p, 2))) grey = false;
  }
  f.grey = grey;
  if (opaque) {
    // Alpha stays when no key is found, and key_rgb then remains black because the search writes
    // it only on success.
    f.alpha = false;
  } else if (binary && find_free_key(rgba16, grey, f.key_rgb)) {
    f.alpha = false;
    f.key = true;
  }
  return f;
}

void pack_sixteen_bit(std::vector<uint8_t>& rgba16, const SixteenBitFormat& format,
                      std::vector<uint8_t>& packed) {
  const size_t n = rgba16.size() / kPixelBytes;
  const unsigned channels = (format.grey ? 1u : 3u) + (format.alpha ? 1u : 0u);
  packed.resize(n * channels * 2);
  uint8_t* out = packed.data();
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = &rgba16[i * kPixelBytes];
    // This changes the caller's pixels too. With a key and no alpha channel, the key colour is all
    // that marks a pixel as transparent.
    if (sample(p, 3) == 0) {
      for (unsigned c = 0; c < 3; ++c) {
        p[c * 2] = uint8_t(format.key_rgb[c] >> 8);
        p[c * 2 + 1] = uint8_t(format.key_rgb[c]);
      }
    }
    for (unsigned c = 0; c < (format.grey ? 1u : 3u); ++c) put_sample(out, sample(p, c));
    if (format.alpha) put_sample(out, sample(p, 3));
  }
}
