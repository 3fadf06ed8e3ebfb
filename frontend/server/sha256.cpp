/*
 * Hashes a buffer in one call and spells the digest as 64 lower-case hex digits, high half first,
 * so byte 0xa7 gives "a7".
 */
#include "frontend/server/sha256.h"

#include <sha2.h>

namespace trimvex_ui {

std::string sha256_of(const uint8_t* data, size_t size) {
  SHA2_CTX context;
  SHA256Init(&context);
  SHA256Update(&context, data, size);
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256Final(digest, &context);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace trimvex_ui
