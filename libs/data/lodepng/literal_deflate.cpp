/*
 * Runs zlib over the input in slices of at most 1 GiB, because its avail counters are narrower
 * than size_t. The output is first grown past deflateBound, then cut back to the bytes produced.
 */
#include "libs/data/lodepng/literal_deflate.h"

#include <zlib.h>

#include <memory>

// zlib's Huffman-only strategy searches no matches: each block is a literal-only Huffman code,
// cut where its symbol buffer fills.
unsigned literal_only_deflate(std::vector<uint8_t>& out, const uint8_t* in, size_t n) {
  z_stream zs{};
  if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_HUFFMAN_ONLY) != Z_OK) return 83;
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, deflateEnd);
  const size_t start = out.size();
  out.resize(start + deflateBound(&zs, n) + 16);
  zs.next_in = const_cast<Bytef*>(in);
  zs.next_out = out.data() + start;
  size_t in_left = n;
  size_t out_left = out.size() - start;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const uInt in_part = in_left > (1u << 30) ? (1u << 30) : static_cast<uInt>(in_left);
    const uInt out_part = out_left > (1u << 30) ? (1u << 30) : static_cast<uInt>(out_left);
    zs.avail_in = in_part;
    zs.avail_out = out_part;
    // Z_FINISH is passed once the slice covers all remaining input, and on each later call, as
    // zlib requires. With n = 0 the first call already finishes, giving a valid empty stream.
    rc = deflate(&zs, in_left == in_part ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_STREAM_ERROR || (rc == Z_BUF_ERROR && zs.avail_out == 0)) return 83;
    in_left -= in_part - zs.avail_in;
    out_left -= out_part - zs.avail_out;
  }
  out.resize(out.size() - out_left);
  return 0;
}
