/*
 * Fills the buffer from BCryptGenRandom in pieces of at most 1 GiB, because the call takes a
 * 32-bit length and size_t may be wider.
 */
#include "core/platform/system_random.h"

#include <windows.h>
#include <bcrypt.h>

namespace platform {

bool system_random(void* out, size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  while (size > 0) {
    const ULONG piece = ULONG(size > (1u << 30) ? (1u << 30) : size);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    p += piece;
    size -= piece;
  }
  return true;
}

}  // namespace platform
