// Exit 0 when two animated PNG files play the same: every shown picture, composed on the canvas
// as the APNG format describes (dispose and blend operations), equal in alpha and, where alpha is
// not zero, in colour, for the same time. Consecutive equal pictures count as one picture shown
// for their summed delays, so a file whose duplicate frames were merged still matches (a single
// picture, e.g. a one-frame animation written as a still PNG, matches without its delay).
// Pictures are held at 16 bits a sample so that depth changes are judged alike. A translucent
// pixel blended over another may be rounded one 8-bit step apart by two correct players; such a
// difference is reported as "same (blending rounded)", any other as a difference. Exit 1 on a
// difference, 2 when a file cannot be read. Written for the animation bench; it shares no code
// with trimvex.
//   apng_frames_same A.png B.png
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Canvas = std::vector<uint16_t>;  // RGBA, 16 bits a sample

struct Shown {
  Canvas picture;
  double seconds = 0;
};

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

struct Header {
  uint32_t width = 0, height = 0;
  unsigned depth = 8, colour = 6, interlace = 0;
  std::vector<uint8_t> palette, trns;
};

struct Control {
  uint32_t w = 0, h = 0, x = 0, y = 0;
  uint16_t num = 0, den = 0;
  uint8_t dispose = 0, blend = 0;
};

unsigned channels(unsigned colour) { return colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1; }

bool inflate_all(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, size_t expected) {
  out.assign(expected, 0);
  uLongf size = uLongf(expected);
  return uncompress(out.data(), &size, in.data(), uLong(in.size())) == Z_OK && size == expected;
}

int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Decodes one frame's data (w x h, no interlace) into RGBA16 pixels.
bool decode_frame(const Header& hd, const std::vector<uint8_t>& data, uint32_t w, uint32_t h, Canvas& out) {
  const unsigned ch = channels(hd.colour), bits = ch * hd.depth, bpp = (bits + 7) / 8;
  const size_t line = (size_t(w) * bits + 7) / 8;
  std::vector<uint8_t> raw;
  if (!inflate_all(data, raw, (line + 1) * h)) return false;
  std::vector<uint8_t> prev(line, 0), cur(line);
  out.assign(size_t(w) * h * 4, 0);
  const unsigned maxv = (1u << hd.depth) - 1;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = &raw[y * (line + 1)];
    const unsigned type = row[0];
    if (type > 4) return false;
    for (size_t i = 0; i < line; ++i) {
      const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      const int pred = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? paeth(a, b, c) : 0;
      cur[i] = uint8_t(row[1 + i] + pred);
    }
    for (uint32_t x = 0; x < w; ++x) {
      unsigned s[4] = {0, 0, 0, 0};
      for (unsigned k = 0; k < ch; ++k) {
        if (hd.depth == 16) {
          s[k] = be16(&cur[(size_t(x) * ch + k) * 2]);
        } else if (hd.depth == 8) {
          s[k] = cur[size_t(x) * ch + k];
        } else {
          const size_t bit = size_t(x) * hd.depth;
          s[k] = (cur[bit / 8] >> (8 - hd.depth - bit % 8)) & maxv;
        }
      }
      const auto scale = [&](unsigned v) { return uint16_t(v * 65535u / maxv); };
      uint16_t* o = &out[(size_t(y) * w + x) * 4];
      uint16_t alpha = 65535;
      if (hd.colour == 3) {
        if (size_t(s[0]) * 3 + 2 >= hd.palette.size()) return false;
        for (unsigned k = 0; k < 3; ++k) o[k] = uint16_t(hd.palette[s[0] * 3 + k] * 257u);
        if (s[0] < hd.trns.size()) alpha = uint16_t(hd.trns[s[0]] * 257u);
      } else if (hd.colour == 0 || hd.colour == 4) {
        o[0] = o[1] = o[2] = scale(s[0]);
        if (hd.colour == 4) alpha = scale(s[1]);
        else if (hd.trns.size() >= 2 && be16(hd.trns.data()) == s[0]) alpha = 0;
      } else {
        for (unsigned k = 0; k < 3; ++k) o[k] = scale(s[k]);
        if (hd.colour == 6) alpha = scale(s[3]);
        else if (hd.trns.size() >= 6 && be16(&hd.trns[0]) == s[0] && be16(&hd.trns[2]) == s[1] && be16(&hd.trns[4]) == s[2])
          alpha = 0;
      }
      o[3] = alpha;
    }
    prev.swap(cur);
  }
  return true;
}

// Lays frame pixels on the canvas: source replaces, over blends by the frame's alpha.
void compose(Canvas& canvas, uint32_t cw, const Control& c, const Canvas& frame) {
  for (uint32_t y = 0; y < c.h; ++y)
    for (uint32_t x = 0; x < c.w; ++x) {
      const uint16_t* s = &frame[(size_t(y) * c.w + x) * 4];
      uint16_t* d = &canvas[((size_t(c.y) + y) * cw + c.x + x) * 4];
      if (c.blend == 0 || s[3] == 65535) {
        std::memcpy(d, s, 8);
      } else if (s[3] != 0) {
        const double sa = s[3] / 65535.0, da = d[3] / 65535.0, oa = sa + da * (1 - sa);
        for (unsigned k = 0; k < 3; ++k) d[k] = uint16_t(std::lround((s[k] * sa + d[k] * da * (1 - sa)) / oa));
        d[3] = uint16_t(std::lround(oa * 65535));
      }
    }
}

// The pictures a file shows and for how long; false when it cannot be read.
bool play(const std::string& path, std::vector<Shown>& shown) {
  std::ifstream f(path, std::ios::binary);
  const std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (d.size() < 8 || std::memcmp(d.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return false;
  Header hd;
  std::vector<Control> controls;
  std::vector<std::vector<uint8_t>> datas;
  std::vector<uint8_t> idat;
  bool animated = false, idat_has_control = false;
  for (size_t pos = 8; pos + 12 <= d.size();) {
    const uint32_t n = be32(&d[pos]);
    if (n > d.size() - pos - 12) return false;
    const std::string type(reinterpret_cast<const char*>(&d[pos + 4]), 4);
    const uint8_t* c = &d[pos + 8];
    if (type == "IHDR" && n >= 13) {
      hd.width = be32(c), hd.height = be32(c + 4), hd.depth = c[8], hd.colour = c[9], hd.interlace = c[12];
    } else if (type == "PLTE") {
      hd.palette.assign(c, c + n);
    } else if (type == "tRNS") {
      hd.trns.assign(c, c + n);
    } else if (type == "acTL") {
      animated = true;
    } else if (type == "fcTL" && n >= 26) {
      Control k{be32(c + 4), be32(c + 8), be32(c + 12), be32(c + 16), be16(c + 20), be16(c + 22), c[24], c[25]};
      if (idat.empty()) idat_has_control = true;
      controls.push_back(k);
      datas.emplace_back();
    } else if (type == "IDAT") {
      idat.insert(idat.end(), c, c + n);
      if (idat_has_control && datas.size() == 1) datas[0].insert(datas[0].end(), c, c + n);
    } else if (type == "fdAT" && n >= 4 && !datas.empty()) {
      datas.back().insert(datas.back().end(), c + 4, c + n);
    } else if (type == "IEND") {
      break;
    }
    pos += 12 + n;
  }
  if (hd.width == 0 || hd.height == 0 || hd.interlace != 0) return false;
  const uint32_t W = hd.width, H = hd.height;
  if (!animated || controls.empty()) {
    Canvas pic;
    if (!decode_frame(hd, idat, W, H, pic)) return false;
    shown.push_back({pic, 0});
    return true;
  }
  Canvas canvas(size_t(W) * H * 4, 0);
  for (size_t i = 0; i < controls.size(); ++i) {
    const Control& c = controls[i];
    if (c.w == 0 || c.h == 0 || c.x + uint64_t(c.w) > W || c.y + uint64_t(c.h) > H) return false;
    Canvas frame;
    if (!decode_frame(hd, datas[i], c.w, c.h, frame)) return false;
    const Canvas before = canvas;
    compose(canvas, W, c, frame);
    const double seconds = double(c.num) / (c.den == 0 ? 100 : c.den);
    shown.push_back({canvas, seconds});
    if (c.dispose == 1) {
      for (uint32_t y = 0; y < c.h; ++y)
        std::memset(&canvas[((size_t(c.y) + y) * W + c.x) * 4], 0, size_t(c.w) * 8);
    } else if (c.dispose == 2) {
      canvas = before;
    }
  }
  return true;
}

// 0 same, 1 same but for blending rounding (one 8-bit step where alpha is translucent), 2 different.
int compare(const Canvas& a, const Canvas& b) {
  if (a.size() != b.size()) return 2;
  int verdict = 0;
  for (size_t p = 0; p < a.size(); p += 4) {
    const int da = std::abs(int(a[p + 3]) - int(b[p + 3]));
    if (a[p + 3] == 0 && b[p + 3] == 0) continue;
    int diff = da;
    for (unsigned k = 0; k < 3; ++k) diff = std::max(diff, std::abs(int(a[p + k]) - int(b[p + k])));
    if (diff == 0) continue;
    const bool translucent = a[p + 3] != 65535 || b[p + 3] != 65535;
    if (!translucent || diff > 257) return 2;
    verdict = 1;
  }
  return verdict;
}

// Merges consecutive equal pictures, adding their times.
std::vector<Shown> merged(const std::vector<Shown>& in) {
  std::vector<Shown> out;
  for (const Shown& s : in) {
    if (!out.empty() && compare(out.back().picture, s.picture) == 0)
      out.back().seconds += s.seconds;
    else
      out.push_back(s);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: apng_frames_same A.png B.png\n");
    return 2;
  }
  std::vector<Shown> a, b;
  if (!play(argv[1], a) || !play(argv[2], b)) {
    std::printf("unreadable\n");
    return 2;
  }
  a = merged(a);
  b = merged(b);
  if (a.size() != b.size()) {
    std::printf("different: %zu against %zu pictures\n", a.size(), b.size());
    return 1;
  }
  int verdict = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int v = compare(a[i].picture, b[i].picture);
    // A single picture is shown for good, whatever delay its frame gave it.
    const bool timed = a.size() > 1;
    if (v == 2 || (timed && std::fabs(a[i].seconds - b[i].seconds) > 1e-6)) {
      std::printf("different: picture %zu\n", i);
      return 1;
    }
    verdict = std::max(verdict, v);
  }
  std::printf(verdict == 0 ? "same\n" : "same (blending rounded)\n");
  return 0;
}
