#include "core/png/srgb_profile.h"

#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/png/chunk_scan.h"
#include "core/engine/png_coding/chunk_walk.h"

namespace {

constexpr size_t kChunkHeader = 8;  // length and type
constexpr size_t kMaxProfileName = 79;
constexpr size_t kProfileHeader = 128;
// Every sRGB profile in use is far smaller; a larger one simply stays as it is.
constexpr size_t kMaxProfile = size_t(1) << 20;
// In 16-bit units, about 0.6 of an 8-bit step: the spread between the common sRGB profiles
// themselves (the widespread IEC 61966-2.1 profile of 3,144 bytes lies 131 units from the built-in
// one at saturated green, GIMP's 25), so a viewer's own sRGB is no nearer to either. Profiles with
// other primaries or another curve (Display P3, Adobe RGB, gamma 2.2) lie thousands of units away.
constexpr int kTolerance = 160;
constexpr int kGridSteps = 17;

struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;
using TransformHandle = std::unique_ptr<void, TransformDeleter>;

// Colours that probe a profile: a grid over the RGB cube, and every 8-bit level of grey and of each
// primary alone (where curves and colorants show their differences most).
std::vector<uint16_t> probe_colours() {
  std::vector<uint16_t> rgb;
  for (int r = 0; r < kGridSteps; ++r)
    for (int g = 0; g < kGridSteps; ++g)
      for (int b = 0; b < kGridSteps; ++b)
        for (int v : {r, g, b}) rgb.push_back(uint16_t(v * 65535 / (kGridSteps - 1)));
  for (unsigned level = 0; level < 256; ++level) {
    const uint16_t v = uint16_t(level * 257);
    const uint16_t ramps[4][3] = {{v, v, v}, {v, 0, 0}, {0, v, 0}, {0, 0, v}};
    for (const auto& c : ramps) rgb.insert(rgb.end(), c, c + 3);
  }
  return rgb;
}

bool maps_like_srgb(void* profile, void* srgb, cmsUInt32Number intent, const std::vector<uint16_t>& probes) {
  TransformHandle t(cmsCreateTransform(profile, TYPE_RGB_16, srgb, TYPE_RGB_16, intent, cmsFLAGS_NOCACHE));
  if (!t) return false;
  std::vector<uint16_t> out(probes.size());
  cmsDoTransform(t.get(), probes.data(), out.data(), cmsUInt32Number(probes.size() / 3));
  for (size_t i = 0; i < probes.size(); ++i)
    if (std::abs(int(out[i]) - int(probes[i])) > kTolerance) return false;
  return true;
}

// The whole profile of an iCCP chunk; false when it cannot be inflated or is too large.
bool inflate_profile(const std::vector<uint8_t>& chunk, std::vector<uint8_t>& profile) {
  if (chunk.size() < kChunkHeader + 4) return false;
  const size_t end = chunk.size() - 4;  // before the CRC
  const uint8_t* name = chunk.data() + kChunkHeader;
  const void* nul = std::memchr(name, 0, std::min(end - kChunkHeader, kMaxProfileName + 1));
  if (!nul) return false;
  // After the name's terminator: the compression method byte, then the zlib stream.
  const size_t data_start = size_t(static_cast<const uint8_t*>(nul) - chunk.data()) + 2;
  if (data_start >= end) return false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  profile.assign(kMaxProfile + 1, 0);
  z.next_in = const_cast<Bytef*>(chunk.data() + data_start);
  z.avail_in = uInt(end - data_start);
  z.next_out = profile.data();
  z.avail_out = uInt(profile.size());
  int status = Z_OK;
  while (status == Z_OK && z.avail_out != 0) status = inflate(&z, Z_NO_FLUSH);
  const size_t produced = profile.size() - z.avail_out;
  inflateEnd(&z);
  if (status != Z_STREAM_END || produced > kMaxProfile) return false;
  profile.resize(produced);
  return true;
}

std::vector<uint8_t> srgb_chunk(uint8_t intent) {
  std::vector<uint8_t> chunk = {0, 0, 0, 1, 's', 'R', 'G', 'B', intent};
  const uint32_t crc = uint32_t(crc32(0, chunk.data() + 4, 5));
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(uint8_t(crc >> shift));
  return chunk;
}

// Walks the complete chunks of one slot; f(pos, next) returns false to stop.
template <typename F>
void for_each_chunk(const std::vector<uint8_t>& slot, F f) {
  for (uint64_t pos = 0; pos + 12 <= slot.size();) {
    const uint64_t next = pngchunk::next_chunk(slot, pos);
    if (next > slot.size() || !f(pos, next)) return;
    pos = next;
  }
}

}  // namespace

bool is_srgb_profile(const uint8_t* profile, size_t size, uint8_t* intent) {
  if (!profile || size < kProfileHeader || size > kMaxProfile) return false;
  ProfileHandle p(cmsOpenProfileFromMem(profile, cmsUInt32Number(size)));
  if (!p || cmsGetColorSpace(p.get()) != cmsSigRgbData) return false;
  const cmsUInt32Number own_intent = cmsGetHeaderRenderingIntent(p.get());
  if (own_intent > INTENT_SATURATION) return false;
  ProfileHandle srgb(cmsCreate_sRGBProfile());
  if (!srgb) return false;
  const std::vector<uint16_t> probes = probe_colours();
  for (cmsUInt32Number i : {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC, INTENT_SATURATION})
    if (!maps_like_srgb(p.get(), srgb.get(), i, probes)) return false;
  if (intent) *intent = uint8_t(own_intent);
  return true;
}

bool iccp_chunk_is_srgb(const std::vector<uint8_t>& iccp_chunk, uint8_t* intent) {
  std::vector<uint8_t> profile;
  return inflate_profile(iccp_chunk, profile) && is_srgb_profile(profile.data(), profile.size(), intent);
}

bool replace_srgb_profile(KeptChunks& kept) {
  bool has_srgb = false;
  for (const std::vector<uint8_t>& slot : kept.slot)
    for_each_chunk(slot, [&](uint64_t pos, uint64_t) {
      if (pngchunk::type_is(slot, pos, "sRGB")) has_srgb = true;
      return !has_srgb;
    });
  for (std::vector<uint8_t>& slot : kept.slot) {
    bool changed = false;
    for_each_chunk(slot, [&](uint64_t pos, uint64_t next) {
      if (!pngchunk::type_is(slot, pos, "iCCP")) return true;
      const std::vector<uint8_t> chunk(slot.begin() + pos, slot.begin() + next);
      uint8_t intent = 0;
      if (!iccp_chunk_is_srgb(chunk, &intent)) return false;
      std::vector<uint8_t> replacement;
      if (!has_srgb) replacement = srgb_chunk(intent);
      slot.erase(slot.begin() + pos, slot.begin() + next);
      slot.insert(slot.begin() + pos, replacement.begin(), replacement.end());
      changed = true;
      return false;
    });
    if (changed) return true;
  }
  return false;
}
