/*
 * Converts strings between UTF-16 and UTF-8 in one pass from front to back. Towards UTF-8,
 * surrogate pairs are joined before encoding; towards UTF-16, the lead byte sets how many
 * continuation bytes to gather, and the value is checked before it is emitted. Malformed bytes
 * raise no error and show up only as replacement characters.
 */
#include "core/platform/utf16.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

bool high_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low_surrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string utf16_to_utf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t u = text[i];
    // The bounds test comes before the next unit is read, so a high surrogate at the end stays
    // single. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (high_surrogate(u) && i + 1 < text.size() && low_surrogate(text[i + 1])) {
      u = 0x10000 + ((u - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
      ++i;
    }
    append_utf8(out, u);
  }
  return out;
}

std::u16string utf8_to_utf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b = uint8_t(text[i]);
    if (b < 0x80) {
      out += char16_t(b);
      ++i;
      continue;
    }
    int extra;
    uint32_t c, least;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07, least = 0x10000;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    int got = 0;
    // Stops at the first byte that is no continuation, which is then decoded afresh: E2 82 41
    // gives one U+FFFD and then "A".
    while (got < extra && i + 1 + got < n && (uint8_t(text[i + 1 + got]) & 0xC0) == 0x80) {
      c = (c << 6) | (uint8_t(text[i + 1 + got]) & 0x3F);
      ++got;
    }
    // E0 80 80 gathers both bytes but decodes to 0, below its least of 0x800.
    if (got < extra || c < least || c > 0x10FFFF) {
      // The lead byte and the continuation bytes it took stand for one bad sequence.
      out += kReplacement;
      i += 1 + got;
      continue;
    }
    i += 1 + extra;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);  // a surrogate's three-byte form comes back as that unit
    }
  }
  return out;
}

}  // namespace platform
