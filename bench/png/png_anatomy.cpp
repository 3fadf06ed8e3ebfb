// Where the bytes of a PNG are: prints one line "file=BYTES idat=BYTES blocks=N header=BYTES
// literals=BYTES/COUNT matches=BYTES/COUNT other=BYTES" (bytes as bits / 8; "other" is the chunk
// framing, the zlib header and trailer and the end-of-block codes). Exit 2 when the IDAT stream
// cannot be walked. Used by the frontier bench on the files furthest from its reference.
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/encoder/deflate_walker.h"

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: png_anatomy FILE.png\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) return 2;
  std::vector<uint8_t> file;
  uint8_t buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) file.insert(file.end(), buf, buf + n);
  std::fclose(f);
  std::vector<uint8_t> zlib;
  for (size_t pos = 8; pos + 12 <= file.size();) {
    const uint32_t len = be32(&file[pos]);
    if (len > file.size() - pos - 12) return 2;
    if (std::memcmp(&file[pos + 4], "IDAT", 4) == 0)
      zlib.insert(zlib.end(), file.begin() + long(pos + 8), file.begin() + long(pos + 8 + len));
    pos += 12 + size_t{len};
  }
  if (zlib.size() < 6) return 2;
  std::vector<deflate_walker::Block> blocks;
  if (!deflate_walker::walk(zlib.data() + 2, zlib.size() - 6, blocks)) return 2;
  size_t header = 0, literal = 0, match = 0, literals = 0, matches = 0;
  for (const deflate_walker::Block& b : blocks) {
    header += b.header_bits;
    literal += b.literal_bits;
    match += b.match_bits;
    literals += b.literals;
    matches += b.matches;
  }
  const double other = double(file.size()) - double(header + literal + match) / 8.0;
  std::printf("file=%zu idat=%zu blocks=%zu header=%.0f literals=%.0f/%zu matches=%.0f/%zu other=%.0f\n",
              file.size(), zlib.size(), blocks.size(), header / 8.0, literal / 8.0, literals, match / 8.0, matches,
              other);
  return 0;
}
