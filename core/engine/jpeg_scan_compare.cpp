#include "core/engine/jpeg_scan_compare.h"

#include <algorithm>
#include <cstring>

namespace {

// Zigzag position to natural (row-major) index.
constexpr uint8_t kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr int kLookupBits = 9;
constexpr int kMaxBlocksInMcu = 10;

ScanCompareResult outcome(ScanCompareOutcome o, const std::string& why) { return ScanCompareResult{o, why}; }

// A canonical Huffman code as the stream defines it, with a table for the short codes.
struct HuffmanTable {
  bool defined = false;
  uint16_t lookup[1 << kLookupBits] = {};  // length << 8 | symbol, 0 for a longer code
  int32_t maxcode[18] = {};                // largest code of each length, -1 for none
  int32_t offset[18] = {};                 // symbol index of a code of each length, less the code
  uint8_t symbols[256] = {};
};

// False when the counts describe more codes than the lengths allow.
bool build_table(const uint8_t counts[17], const uint8_t* symbols, int total, HuffmanTable* t) {
  *t = HuffmanTable{};
  std::memcpy(t->symbols, symbols, size_t(total));
  int32_t code = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    t->offset[length] = index - code;
    const int n = counts[length];
    // The all-ones code of a length is reserved: the codes of a length must end below it.
    if (code + n >= (int32_t(1) << length)) return false;
    for (int i = 0; i < n; ++i, ++code, ++index) {
      if (length <= kLookupBits) {
        const int shift = kLookupBits - length;
        for (int fill = 0; fill < (1 << shift); ++fill)
          t->lookup[(code << shift) | fill] = uint16_t(length << 8 | symbols[index]);
      }
    }
    t->maxcode[length] = n ? code - 1 : -1;
    code <<= 1;
  }
  t->maxcode[17] = INT32_MAX;
  t->defined = true;
  return true;
}

// The entropy-coded data of one scan, most significant bit first, stuffed bytes removed. It
// stops at the next marker; bits asked for past it come as zeros and are counted.
class BitReader {
 public:
  BitReader(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}

  uint32_t peek(int n) {
    if (count_ < n) fill();
    return uint32_t(buffer_ >> (64 - n));
  }
  void skip(int n) {
    buffer_ <<= n;
    count_ -= n;
  }
  uint32_t get(int n) {
    if (n == 0) return 0;
    const uint32_t v = peek(n);
    skip(n);
    return v;
  }
  // Whether any bit read so far lay past the end of the scan's data.
  bool overran() const { return padded_ > 0 && count_ < padded_; }
  // After the last block: the rest of the last byte must be one bits, and the next thing a
  // marker. Returns where that marker starts, or null.
  const uint8_t* finish() {
    if (overran()) return nullptr;
    const int data_bits = count_ - padded_;
    if (data_bits >= 8) return nullptr;  // whole bytes left unread
    if (data_bits > 0 && peek(data_bits) != (uint32_t(1) << data_bits) - 1) return nullptr;
    return p_ + 1 < end_ && p_[0] == 0xFF && p_[1] != 0 ? p_ : nullptr;
  }

 private:
  void fill() {
    while (count_ <= 56) {
      uint8_t byte = 0;
      if (!at_marker_ && p_ < end_) {
        if (p_[0] == 0xFF) {
          if (p_ + 1 < end_ && p_[1] == 0) {
            byte = 0xFF;
            p_ += 2;
          } else {
            at_marker_ = true;
          }
        } else {
          byte = *p_++;
        }
      } else {
        at_marker_ = true;
      }
      if (at_marker_) padded_ += 8;
      buffer_ |= uint64_t(byte) << (56 - count_);
      count_ += 8;
    }
  }

  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t buffer_ = 0;
  int count_ = 0;   // bits in the buffer
  int padded_ = 0;  // of which zero bits that lie past the data
  bool at_marker_ = false;
};

// Decodes one symbol; -1 for a code the table does not have.
int decode(BitReader& bits, const HuffmanTable& t) {
  const uint32_t look = bits.peek(kLookupBits);
  const uint16_t entry = t.lookup[look];
  if (entry) {
    bits.skip(entry >> 8);
    return entry & 0xFF;
  }
  uint32_t code = bits.peek(16);
  for (int length = kLookupBits + 1; length <= 16; ++length) {
    const int32_t c = int32_t(code >> (16 - length));
    if (c <= t.maxcode[length]) {
      bits.skip(length);
      const int index = c + t.offset[length];
      return index >= 0 && index < 256 ? t.symbols[index] : -1;
    }
  }
  return -1;
}

// The value of s extra bits (the standard's EXTEND).
int extend(uint32_t v, int s) { return s == 0 ? 0 : (v < (uint32_t(1) << (s - 1)) ? int(v) - (1 << s) + 1 : int(v)); }

// A coefficient after the point transform of a progressive scan: DC shifts arithmetically, AC
// shifts its magnitude and keeps its sign.
int dc_shifted(int v, int al) { return v >> al; }
int magnitude(int v) { return v < 0 ? -v : v; }
int ac_shifted(int v, int al) { return v < 0 ? -((-v) >> al) : v >> al; }
// Whether a value after the point transform, shifted back, is one a 16-bit coefficient holds.
bool fits_coefficient(int v, int al) {
  const long full = long(v) * (long(1) << al);
  return full >= -32768 && full <= 32767;
}

// Whether an AC coefficient is still zero after the point transform: |v| < 2^al, as one compare.
bool zero_at(int v, int al) {
  const unsigned limit = 1u << al;
  return unsigned(v) + limit - 1 <= 2 * limit - 2;
}

// Whether the coefficients of want at zigzag positions a..b are all zero after the point transform.
bool zeros_at(const int16_t* want, int a, int b, int al) {
  for (int k = a; k <= b; ++k)
    if (!zero_at(want[kNatural[k]], al)) return false;
  return true;
}

struct ScanComponent {
  int index = 0;  // in the frame
  int dc_table = 0;
  int ac_table = 0;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size, const ExpectedBlocks& expected)
      : data_(data), end_(data + size), expected_(expected) {
    for (auto& c : coded_)
      for (int& k : c) k = -1;
  }

  ScanCompareResult run() {
    const uint8_t* p = data_;
    if (end_ - p < 2 || p[0] != 0xFF || p[1] != 0xD8) return outcome(ScanCompareOutcome::malformed, "no start of image");
    p += 2;
    for (;;) {
      // Fill bytes before a marker are allowed; anything else is not.
      if (p >= end_ || *p != 0xFF) return outcome(ScanCompareOutcome::malformed, "data where a marker belongs");
      while (p < end_ && *p == 0xFF) ++p;
      if (p >= end_) return outcome(ScanCompareOutcome::malformed, "the stream ends before its end-of-image marker");
      const uint8_t marker = *p++;
      if (marker == 0xD9) return finish();
      if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
        return outcome(ScanCompareOutcome::malformed, "a marker out of place");
      if (end_ - p < 2) return outcome(ScanCompareOutcome::malformed, "a segment without its length");
      const size_t length = size_t(p[0]) << 8 | p[1];
      if (length < 2 || size_t(end_ - p) < length) return outcome(ScanCompareOutcome::malformed, "a segment longer than the stream");
      const uint8_t* body = p + 2;
      const size_t body_size = length - 2;
      p += length;
      ScanCompareResult r{ScanCompareOutcome::same, ""};
      if (marker == 0xC4) {
        r = read_tables(body, body_size);
      } else if (marker == 0xDB) {
        // The quantisation tables are judged from the library's reading of the header; one
        // that changes after the first scan would change what the library latches.
        if (scans_ > 0) return outcome(ScanCompareOutcome::unsupported, "a quantisation table after the first scan");
      } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
        r = read_frame(body, body_size, marker == 0xC2);
      } else if ((marker >= 0xC3 && marker <= 0xCF) || marker == 0xDC || marker == 0xDE || marker == 0xDF) {
        return outcome(ScanCompareOutcome::unsupported, "a frame kind or marker this reader does not read");
      } else if (marker == 0xDD) {
        if (body_size != 2) return outcome(ScanCompareOutcome::malformed, "a bad restart interval segment");
        if (body[0] != 0 || body[1] != 0) return outcome(ScanCompareOutcome::unsupported, "restart intervals");
      } else if (marker == 0xDA) {
        r = read_scan(body, body_size, &p);
      } else if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) {
        // Application segments and comments carry no picture.
      } else {
        return outcome(ScanCompareOutcome::malformed, "an unknown marker");
      }
      if (r.outcome != ScanCompareOutcome::same) return r;
    }
  }

 private:
  ScanCompareResult read_tables(const uint8_t* p, size_t n) {
    while (n > 0) {
      if (n < 17) return outcome(ScanCompareOutcome::malformed, "a short Huffman table");
      const int cls = p[0] >> 4, id = p[0] & 15;
      if (cls > 1 || id > 3) return outcome(ScanCompareOutcome::malformed, "a Huffman table of a bad class or number");
      uint8_t counts[17] = {};
      int total = 0;
      for (int l = 1; l <= 16; ++l) total += counts[l] = p[l];
      if (total > 256 || n < size_t(17 + total)) return outcome(ScanCompareOutcome::malformed, "a Huffman table longer than its segment");
      if (!build_table(counts, p + 17, total, &tables_[cls][id]))
        return outcome(ScanCompareOutcome::malformed, "a Huffman table with more codes than its lengths allow");
      p += 17 + total;
      n -= size_t(17 + total);
    }
    return outcome(ScanCompareOutcome::same, "");
  }

  ScanCompareResult read_frame(const uint8_t* p, size_t n, bool progressive) {
    if (frame_seen_) return outcome(ScanCompareOutcome::malformed, "a second frame");
    if (n < 6) return outcome(ScanCompareOutcome::malformed, "a short frame header");
    if (p[0] != 8) return outcome(ScanCompareOutcome::unsupported, "samples of other than 8 bits");
    frame_.height = uint32_t(p[1]) << 8 | p[2];
    frame_.width = uint32_t(p[3]) << 8 | p[4];
    frame_.components = p[5];
    frame_.progressive = progressive;
    if (frame_.width == 0 || frame_.height == 0) return outcome(ScanCompareOutcome::unsupported, "a frame without its height");
    if (frame_.components < 1 || frame_.components > 4 || n != size_t(6 + 3 * frame_.components))
      return outcome(ScanCompareOutcome::malformed, "a frame header of a bad length");
    for (int c = 0; c < frame_.components; ++c) {
      ScanFrameComponent& comp = frame_.comp[c];
      comp.id = p[6 + 3 * c];
      comp.h_samp = p[7 + 3 * c] >> 4;
      comp.v_samp = p[7 + 3 * c] & 15;
      if (comp.h_samp < 1 || comp.h_samp > 4 || comp.v_samp < 1 || comp.v_samp > 4)
        return outcome(ScanCompareOutcome::malformed, "a bad sampling factor");
      for (int d = 0; d < c; ++d)
        if (frame_.comp[d].id == comp.id) return outcome(ScanCompareOutcome::malformed, "two components of one number");
      max_h_ = std::max(max_h_, comp.h_samp);
      max_v_ = std::max(max_v_, comp.v_samp);
    }
    for (int c = 0; c < frame_.components; ++c) {
      ScanFrameComponent& comp = frame_.comp[c];
      const uint64_t w = (uint64_t(frame_.width) * uint64_t(comp.h_samp) + uint64_t(max_h_) - 1) / uint64_t(max_h_);
      const uint64_t h = (uint64_t(frame_.height) * uint64_t(comp.v_samp) + uint64_t(max_v_) - 1) / uint64_t(max_v_);
      comp.width_in_blocks = uint32_t((w + 7) / 8);
      comp.height_in_blocks = uint32_t((h + 7) / 8);
    }
    mcus_per_row_ = (frame_.width + 8 * uint32_t(max_h_) - 1) / (8 * uint32_t(max_h_));
    mcu_rows_ = (frame_.height + 8 * uint32_t(max_v_) - 1) / (8 * uint32_t(max_v_));
    frame_seen_ = true;
    if (expected_.frame && !expected_.frame(expected_.context, frame_))
      return outcome(ScanCompareOutcome::differs, "the frame does not fit the expected coefficients");
    return outcome(ScanCompareOutcome::same, "");
  }

  ScanCompareResult read_scan(const uint8_t* p, size_t n, const uint8_t** after) {
    if (!frame_seen_) return outcome(ScanCompareOutcome::malformed, "a scan before the frame");
    if (n < 1) return outcome(ScanCompareOutcome::malformed, "a short scan header");
    const int count = p[0];
    if (count < 1 || count > 4 || n != size_t(4 + 2 * count)) return outcome(ScanCompareOutcome::malformed, "a scan header of a bad length");
    ScanComponent comps[4];
    int last_index = -1;
    int blocks_in_mcu = 0;
    for (int i = 0; i < count; ++i) {
      const int id = p[1 + 2 * i];
      int index = -1;
      for (int c = 0; c < frame_.components; ++c)
        if (frame_.comp[c].id == id) index = c;
      // Components come in frame order, each once.
      if (index <= last_index) return outcome(ScanCompareOutcome::malformed, "a scan's components out of order or unknown");
      last_index = index;
      comps[i].index = index;
      comps[i].dc_table = p[2 + 2 * i] >> 4;
      comps[i].ac_table = p[2 + 2 * i] & 15;
      if (comps[i].dc_table > 3 || comps[i].ac_table > 3) return outcome(ScanCompareOutcome::malformed, "a bad table number");
      blocks_in_mcu += frame_.comp[index].h_samp * frame_.comp[index].v_samp;
    }
    const int ss = p[1 + 2 * count], se = p[2 + 2 * count];
    const int ah = p[3 + 2 * count] >> 4, al = p[3 + 2 * count] & 15;
    if (count > 1 && blocks_in_mcu > kMaxBlocksInMcu) return outcome(ScanCompareOutcome::malformed, "too many blocks in an MCU");
    if (!frame_.progressive) {
      if (ss != 0 || se != 63 || ah != 0 || al != 0) return outcome(ScanCompareOutcome::malformed, "a sequential scan that is not whole");
    } else {
      if (ss > se || se > 63 || (ss == 0 && se != 0) || (ss > 0 && count != 1) || al > 13 || ah > 13 ||
          (ah != 0 && al != ah - 1))
        return outcome(ScanCompareOutcome::malformed, "a progressive scan of bad parameters");
    }
    // What each coefficient position of the scan's components has received so far.
    for (int i = 0; i < count; ++i) {
      int* coded = coded_[comps[i].index];
      if (ss > 0 && coded[0] < 0) return outcome(ScanCompareOutcome::malformed, "an AC scan before its component's DC");
      for (int k = ss; k <= se; ++k) {
        if (coded[k] != (ah == 0 ? -1 : ah)) return outcome(ScanCompareOutcome::malformed, "a scan that repeats or skips a bit");
        coded[k] = al;
      }
      const bool dc = ss == 0;
      const bool needs_dc = dc && ah == 0, needs_ac = !dc || !frame_.progressive;
      if ((needs_dc && !tables_[0][comps[i].dc_table].defined) || (needs_ac && !tables_[1][comps[i].ac_table].defined))
        return outcome(ScanCompareOutcome::malformed, "a scan's Huffman table is not defined");
    }
    ++scans_;
    const uint8_t* data = p + n;
    BitReader bits(data, end_);
    ScanCompareResult r = decode_scan(bits, comps, count, ss, se, ah, al);
    if (r.outcome != ScanCompareOutcome::same) return r;
    const uint8_t* marker = bits.finish();
    if (!marker) return outcome(ScanCompareOutcome::malformed, "a scan whose data does not end where its blocks do");
    *after = marker;
    return r;
  }

  // The blocks of a scan in coding order.
  template <typename Visit>
  bool for_each_block(const ScanComponent* comps, int count, Visit visit) {
    if (count == 1) {
      const ScanFrameComponent& c = frame_.comp[comps[0].index];
      for (uint32_t row = 0; row < c.height_in_blocks; ++row)
        for (uint32_t col = 0; col < c.width_in_blocks; ++col)
          if (!visit(comps[0], row, col, true)) return false;
      return true;
    }
    for (uint32_t my = 0; my < mcu_rows_; ++my)
      for (uint32_t mx = 0; mx < mcus_per_row_; ++mx)
        for (int i = 0; i < count; ++i) {
          const ScanFrameComponent& c = frame_.comp[comps[i].index];
          for (int v = 0; v < c.v_samp; ++v)
            for (int h = 0; h < c.h_samp; ++h) {
              const uint32_t row = my * uint32_t(c.v_samp) + uint32_t(v);
              const uint32_t col = mx * uint32_t(c.h_samp) + uint32_t(h);
              if (!visit(comps[i], row, col, row < c.height_in_blocks && col < c.width_in_blocks)) return false;
            }
        }
    return true;
  }

  ScanCompareResult decode_scan(BitReader& bits, const ScanComponent* comps, int count, int ss, int se, int ah, int al) {
    int predictor[4] = {};
    uint32_t eob_run = 0;
    ScanCompareResult failure{ScanCompareOutcome::same, ""};
    auto fail = [&](ScanCompareOutcome o, const char* why, int component, uint32_t row, uint32_t col) {
      failure = outcome(o, std::string(why) + " (component " + std::to_string(component) + ", block row " +
                               std::to_string(row) + ", column " + std::to_string(col) + ", scan " +
                               std::to_string(scans_) + ": " + std::to_string(ss) + ".." + std::to_string(se) +
                               " bit " + std::to_string(ah) + " to " + std::to_string(al) + ")");
      return false;
    };
    static const int16_t kZeros[64] = {};
    const bool sequential = !frame_.progressive;
    const bool ok = for_each_block(comps, count, [&](const ScanComponent& sc, uint32_t row, uint32_t col, bool real) {
      const int c = sc.index;
      const int16_t* want = real ? expected_.block(expected_.context, c, row, col) : nullptr;
      if (real && !want) return fail(ScanCompareOutcome::differs, "a block without expected coefficients", c, row, col);
      const bool check = want != nullptr;
      if (!want) want = kZeros;
      // DC: the first scan's difference, or one refinement bit.
      if (ss == 0) {
        if (ah == 0) {
          const int s = decode(bits, tables_[0][sc.dc_table]);
          if (s < 0 || s > 11) return fail(ScanCompareOutcome::malformed, "a bad DC code", c, row, col);
          predictor[c] += extend(bits.get(s), s);
          // A value no 16-bit coefficient holds: the library would keep it cut short.
          if (!fits_coefficient(predictor[c], al)) return fail(ScanCompareOutcome::malformed, "a DC value out of range", c, row, col);
          if (check && predictor[c] != dc_shifted(want[0], al)) return fail(ScanCompareOutcome::differs, "a DC value differs", c, row, col);
        } else {
          const int bit = int(bits.get(1));
          if (check && bit != (dc_shifted(want[0], al) & 1)) return fail(ScanCompareOutcome::differs, "a DC bit differs", c, row, col);
        }
        if (!sequential) return !bits.overran() || fail(ScanCompareOutcome::malformed, "the scan's data ends early", c, row, col);
      }
      const HuffmanTable& ac = tables_[1][sc.ac_table];
      const int first = sequential ? 1 : ss;
      const int last = sequential ? 63 : se;
      if (sequential || ah == 0) {
        // Values of the band: runs of zeros, values, an end of band.
        int k = first;
        if (eob_run > 0) {
          --eob_run;
        } else {
          while (k <= last) {
            const int rs = decode(bits, ac);
            if (rs < 0) return fail(ScanCompareOutcome::malformed, "a bad AC code", c, row, col);
            const int r = rs >> 4, s = rs & 15;
            if (s == 0) {
              if (r == 15) {
                if (k + 15 > last) return fail(ScanCompareOutcome::malformed, "a run of zeros past the band", c, row, col);
                if (check && !zeros_at(want, k, k + 15, al))
                  return fail(ScanCompareOutcome::differs, "a coefficient coded as zero is not", c, row, col);
                k += 16;
                continue;
              }
              if (sequential && r != 0) return fail(ScanCompareOutcome::malformed, "an end-of-band run in a sequential scan", c, row, col);
              eob_run = (uint32_t(1) << r) + bits.get(r) - 1;
              break;
            }
            if (s > 10 || k + r > last) return fail(ScanCompareOutcome::malformed, "a bad AC value", c, row, col);
            if (check && r > 0 && !zeros_at(want, k, k + r - 1, al))
              return fail(ScanCompareOutcome::differs, "a coefficient coded as zero is not", c, row, col);
            k += r;
            const int v = extend(bits.get(s), s);
            if (!fits_coefficient(v, al)) return fail(ScanCompareOutcome::malformed, "an AC value out of range", c, row, col);
            if (check && ac_shifted(want[kNatural[k]], al) != v)
              return fail(ScanCompareOutcome::differs, "a coefficient differs", c, row, col);
            ++k;
          }
        }
        if (check && k <= last && !zeros_at(want, k, last, al))
          return fail(ScanCompareOutcome::differs, "a coefficient past the end of band is not zero", c, row, col);
        return !bits.overran() || fail(ScanCompareOutcome::malformed, "the scan's data ends early", c, row, col);
      }
      // A refinement (always of one component, so of real blocks only): one bit for every
      // coefficient that was already non-zero, and the coefficients that become non-zero at this
      // bit, among runs of those that stay zero. What was non-zero before is known from the
      // expected values, which the earlier scans were found to code.
      auto nonzero_before = [&](int k) { return (magnitude(want[kNatural[k]]) >> (al + 1)) != 0; };
      auto bit_of = [&](int k) { return (magnitude(want[kNatural[k]]) >> al) & 1; };
      int k = ss;
      if (eob_run == 0) {
        for (; k <= se; ++k) {
          const int rs = decode(bits, ac);
          if (rs < 0) return fail(ScanCompareOutcome::malformed, "a bad AC code", c, row, col);
          int r = rs >> 4;
          const int s = rs & 15;
          int sign = 0;
          if (s != 0) {
            if (s != 1) return fail(ScanCompareOutcome::malformed, "a bad refinement value", c, row, col);
            sign = bits.get(1) ? 1 : -1;
          } else if (r != 15) {
            eob_run = (uint32_t(1) << r) + bits.get(r);
            break;
          }
          // Past the already non-zero coefficients (each with its bit) and r that stay zero. A
          // difference counts only once the run is known to end inside the band: one that runs
          // past it is a broken stream (which the library would write past the band).
          bool reached = false;
          const char* difference = nullptr;
          for (; k <= se; ++k) {
            if (nonzero_before(k)) {
              if (int(bits.get(1)) != bit_of(k) && !difference) difference = "a refinement bit differs";
              continue;
            }
            if (r-- == 0) {
              reached = true;
              break;
            }
            if (bit_of(k) != 0 && !difference) difference = "a coefficient coded as zero is not";
          }
          if (!reached) return fail(ScanCompareOutcome::malformed, "a run past the band", c, row, col);
          if (difference) return fail(ScanCompareOutcome::differs, difference, c, row, col);
          if (s != 0) {
            const int v = want[kNatural[k]];
            if (bit_of(k) != 1 || (v < 0 ? -1 : 1) != sign)
              return fail(ScanCompareOutcome::differs, "a coefficient that becomes non-zero differs", c, row, col);
          } else if (bit_of(k) != 0) {
            return fail(ScanCompareOutcome::differs, "a coefficient coded as zero is not", c, row, col);
          }
        }
      }
      if (eob_run > 0) {
        for (; k <= se; ++k) {
          if (nonzero_before(k)) {
            if (int(bits.get(1)) != bit_of(k)) return fail(ScanCompareOutcome::differs, "a refinement bit differs", c, row, col);
          } else if (bit_of(k) != 0) {
            return fail(ScanCompareOutcome::differs, "a coefficient past the end of band is not zero", c, row, col);
          }
        }
        --eob_run;
      }
      return !bits.overran() || fail(ScanCompareOutcome::malformed, "the scan's data ends early", c, row, col);
    });
    if (!ok) return failure;
    if (eob_run != 0) return outcome(ScanCompareOutcome::malformed, "an end-of-band run longer than the scan");
    return outcome(ScanCompareOutcome::same, "");
  }

  ScanCompareResult finish() {
    if (!frame_seen_ || scans_ == 0) return outcome(ScanCompareOutcome::malformed, "no frame or no scan");
    for (int c = 0; c < frame_.components; ++c)
      for (int k = 0; k < 64; ++k)
        if (coded_[c][k] != 0) return outcome(ScanCompareOutcome::malformed, "coefficients left uncoded");
    return outcome(ScanCompareOutcome::same, "");
  }

  const uint8_t* data_;
  const uint8_t* end_;
  const ExpectedBlocks& expected_;
  HuffmanTable tables_[2][4];
  ScanFrame frame_;
  bool frame_seen_ = false;
  int max_h_ = 1, max_v_ = 1;
  uint32_t mcus_per_row_ = 0, mcu_rows_ = 0;
  int scans_ = 0;
  int coded_[4][64];  // point transform each position has reached, -1 before its first scan
};

}  // namespace

ScanCompareResult compare_scans(const uint8_t* data, size_t size, const ExpectedBlocks& expected) {
  if (!data || !expected.block) return outcome(ScanCompareOutcome::malformed, "nothing to read");
  Reader reader(data, size, expected);
  return reader.run();
}
