#include "core/jpg/jpeg_header_look.h"

#include <algorithm>

namespace {

struct Component {
  unsigned id = 0;
  unsigned h = 1;
  unsigned v = 1;
  bool dc_scanned = false;
};

bool is_frame_marker(unsigned m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

}  // namespace

JpegHeaderLook look_at_jpeg(const std::vector<uint8_t>& in) {
  JpegHeaderLook look;
  std::vector<Component> comps;
  const size_t n = in.size();
  size_t pos = 2;  // after SOI
  bool in_scan = false;
  while (pos + 1 < n) {
    if (in[pos] != 0xFF) {
      // Entropy-coded data (or junk between segments, which libjpeg skips with a warning).
      if (in_scan) ++look.coded_bytes;
      ++pos;
      continue;
    }
    const unsigned m = in[pos + 1];
    if (m == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (m == 0x00 || (m >= 0xD0 && m <= 0xD7)) {  // stuffed zero or restart marker inside a scan
      if (in_scan) look.coded_bytes += m == 0x00 ? 1 : 0;
      pos += 2;
      continue;
    }
    in_scan = false;
    if (m == 0xD9) break;  // end of image
    if (m == 0xD8 || m == 0x01) {
      pos += 2;
      continue;
    }
    if (pos + 4 > n) break;
    const size_t length = size_t(in[pos + 2]) << 8 | in[pos + 3];
    if (length < 2) {
      // libjpeg reads the two length bytes, skips nothing and looks for the next marker (with a
      // warning): the frame after such a segment is decoded, so it must be looked at here too.
      pos += 4;
      continue;
    }
    const uint8_t* d = in.data() + pos + 4;
    const size_t avail = std::min(length - 2, n - (pos + 4));
    if (is_frame_marker(m) && !look.has_frame && avail >= 6) {
      look.has_frame = true;
      look.progressive = m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE;
      look.arithmetic = m >= 0xC9;
      look.height = uint32_t(d[1]) << 8 | d[2];
      look.width = uint32_t(d[3]) << 8 | d[4];
      look.components = d[5];
      for (unsigned c = 0; c < look.components && 6 + 3 * c + 2 < avail; ++c) {
        Component comp;
        comp.id = d[6 + 3 * c];
        comp.h = std::max(1u, unsigned(d[7 + 3 * c] >> 4));
        comp.v = std::max(1u, unsigned(d[7 + 3 * c] & 15));
        comps.push_back(comp);
      }
    } else if (m == 0xDA) {
      ++look.scans;
      in_scan = true;
      if (avail >= 1) {
        const unsigned count = d[0];
        const size_t tail = 1 + 2 * size_t(count);  // Ss, Se, Ah/Al follow the component list
        const bool dc_first = tail + 2 < avail && d[tail] == 0 && (d[tail + 2] >> 4) == 0;
        for (unsigned k = 0; k < count && 1 + 2 * k < avail; ++k)
          for (Component& c : comps)
            if (c.id == d[1 + 2 * k] && (dc_first || !look.progressive)) c.dc_scanned = true;
      }
    }
    pos += 2 + length;
  }

  unsigned hmax = 1, vmax = 1;
  for (const Component& c : comps) {
    hmax = std::max(hmax, c.h);
    vmax = std::max(vmax, c.v);
  }
  uint64_t dc_blocks = 0;
  for (const Component& c : comps) {
    const uint64_t bw = ceil_div(ceil_div(uint64_t(look.width) * c.h, hmax), 8);
    const uint64_t bh = ceil_div(ceil_div(uint64_t(look.height) * c.v, vmax), 8);
    look.blocks += bw * bh;
    if (c.dc_scanned) dc_blocks += bw * bh;
    else if (look.progressive) look.component_without_dc_scan = true;
  }
  if (!look.arithmetic) {
    const uint64_t bits = look.progressive ? dc_blocks : 2 * look.blocks;
    look.least_coded_bytes = bits / 8;
  }
  return look;
}
