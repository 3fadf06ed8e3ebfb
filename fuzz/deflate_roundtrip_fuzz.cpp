// Our deflate encoder on arbitrary bytes: the stream must inflate with zlib to exactly the input.
// The first byte picks the strength and thread count.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libs/deflate/deflate_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned strength = 1 + data[0] % 9;
  const unsigned threads = 1 + (data[0] >> 7);
  ++data;
  --size;
  std::vector<uint8_t> out;
  deflate_encode(out, data, size, deflate_effort_for(strength, threads));
  std::vector<uint8_t> back(size + 1);
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) std::abort();
  zs.next_in = out.data();
  zs.avail_in = uInt(out.size());
  zs.next_out = back.data();
  zs.avail_out = uInt(back.size());
  const int rc = inflate(&zs, Z_FINISH);
  const size_t got = back.size() - zs.avail_out;
  inflateEnd(&zs);
  if (rc != Z_STREAM_END || got != size || (size && std::memcmp(back.data(), data, size) != 0)) std::abort();
  return 0;
}
