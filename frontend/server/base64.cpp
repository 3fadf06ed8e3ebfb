/*
 * Decodes base64 in groups of four characters, three bytes to a full group, after stepping over a
 * data: prefix if there is one. Input that does not fit ends the decoding with false, and out may
 * then hold the groups before the bad one. An empty text decodes to no bytes.
 */
#include "frontend/server/base64.h"

namespace trimvex_ui {
namespace {

int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

bool decode_base64(const std::string& given, std::vector<uint8_t>& out) {
  out.clear();
  size_t start = 0;
  if (given.compare(0, 5, "data:") == 0) {
    const size_t comma = given.find(',');
    // 12 is the length of "data:" plus ";base64", so comma - 7 cannot reach back into "data:" or
    // wrap below zero.
    if (comma == std::string::npos || comma < 12 || given.compare(comma - 7, 7, ";base64") != 0) return false;
    start = comma + 1;
  }
  const size_t n = given.size() - start;
  if (n % 4 != 0) return false;
  out.reserve(n / 4 * 3);
  for (size_t i = start; i < given.size(); i += 4) {
    const bool last = i + 4 == given.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = given[i + size_t(k)];
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return false;  // data after padding
      v[k] = value_of(c);
      if (v[k] < 0) return false;
    }
    const uint32_t bits = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
    out.push_back(uint8_t(bits >> 16));
    // "TQ==" gives 19, 16, 0, 0, and bits >> 16 is 77: one byte. A single '=' leaves two bytes.
    if (pad < 2) out.push_back(uint8_t(bits >> 8));
    if (pad < 1) out.push_back(uint8_t(bits));
  }
  return true;
}

}  // namespace trimvex_ui
