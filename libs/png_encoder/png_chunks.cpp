/*
 * Serialises chunks and big-endian numbers by appending to a caller's vector.
 */
#include "libs/png_encoder/png_chunks.h"

#include <zlib.h>

void append_u32_be(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

unsigned append_chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data,
                      size_t size) {
  // Checked before the first write, so out is unchanged when 77 is returned.
  if (size > 0x7FFFFFFFu) return 77;
  append_u32_be(out, static_cast<uint32_t>(size));
  // An index, because the inserts below may move the buffer.
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  uLong crc = crc32(0L, Z_NULL, 0);
  // crc32 takes a 32-bit length; feed large chunks in pieces.
  const uint8_t* p = &out[type_at];
  // The CRC covers the four type bytes and the data, but not the length.
  size_t left = size + 4;
  while (left) {
    const uInt part = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
    crc = crc32(crc, p, part);
    p += part;
    left -= part;
  }
  append_u32_be(out, static_cast<uint32_t>(crc));
  return 0;
}
