// Bytes from the system's own random source (getrandom on Linux, BCryptGenRandom on Windows), for
// secrets such as an access token; never from a seeded generator.
#pragma once
#include <cstddef>

namespace platform {

// Fills out with size random bytes; false (out undefined) when the source cannot be read.
bool system_random(void* out, size_t size);

}  // namespace platform
