/*
 * Hashes the bytes in one pass and spells the 32-byte digest as 64 hex characters.
 */
#include "core/files/file_digest.h"

#include <sha2.h>

std::string sha256_hex(const uint8_t* data, size_t size) {
  SHA2_CTX context;
  SHA256Init(&context);
  SHA256Update(&context, data, size);
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256Final(digest, &context);
  static const char kHex[] = "0123456789abcdef";
  std::string out(2 * SHA256_DIGEST_LENGTH, '0');
  for (size_t i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
    // High nibble first: byte 0x3a gives '3', then 'a'.
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}
