/*
 * Makes the API secret as hex text and checks a caller's copy of it.
 */
#include "frontend/server/token.h"

#include <cstdint>

#include "core/platform/system_random.h"

namespace trimvex_ui {

std::string new_token() {
  uint8_t bytes[32];
  if (!platform::system_random(bytes, sizeof bytes)) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool same_token(const std::string& given, const std::string& token) {
  // An empty token, new_token()'s sign of failure, matches nothing, not even an empty given.
  if (token.empty() || given.size() != token.size()) return false;
  volatile uint8_t difference = 0;
  // Gathers the differences of all characters instead of stopping at the first; volatile keeps the
  // compiler from shortening the loop.
  for (size_t i = 0; i < token.size(); ++i) difference = difference | uint8_t(given[i] ^ token[i]);
  return difference == 0;
}

}  // namespace trimvex_ui
