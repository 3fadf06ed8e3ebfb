/*
 * Appends big-endian PNG chunks to the caller's vector: length, type, data, then a CRC computed
 * over the bytes just appended. Frame data first has its zlib header shrunk in place, so the
 * caller's buffer changes too.
 */
#include "core/apng/apng_chunk_writer.h"

#include <zlib.h>

#include <cstring>

namespace {
constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void put_be16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void lower_zlib_window(uint8_t* data, size_t size, size_t raw_size) {
  if (size < 2 || (data[0] & 0x0F) != 8 || (data[0] >> 4) > 7) return;
  // A stored cinfo stands for a window of 2^(cinfo + 8) bytes, so the loop tests the next smaller
  // size. With raw_size 1000, cinfo drops from 7 to 2, a window of 1024.
  unsigned cinfo = data[0] >> 4;
  // A window of 2^(cinfo + 7) bytes is enough while it covers the whole raw data.
  while (cinfo > 0 && (size_t(1) << (cinfo + 7)) >= raw_size && (1u << (cinfo + 7)) >= 256) --cinfo;
  const uint8_t first = uint8_t(cinfo << 4 | 8);
  if (first == data[0]) return;
  data[0] = first;
  const unsigned flags = data[1] & 0xE0;
  // Both header bytes, read as one big-endian number, must be divisible by 31: 0x78 0x9C becomes
  // 0x28 0x91.
  data[1] = uint8_t(flags + 31 - (first * 256u + flags) % 31);
}

void ApngChunkWriter::write_signature() { out_.insert(out_.end(), kSignature, kSignature + 8); }

void ApngChunkWriter::write_chunk(const char* type, const uint8_t* data, size_t length) {
  const bool fdat = std::memcmp(type, "fdAT", 4) == 0;
  put_be32(out_, uint32_t(length + (fdat ? 4 : 0)));
  // Kept as an offset because the vector may reallocate below; the length field stays outside the
  // CRC.
  const size_t crc_start = out_.size();
  out_.insert(out_.end(), type, type + 4);
  if (fdat) put_be32(out_, next_sequence());
  if (length != 0) out_.insert(out_.end(), data, data + length);
  uLong crc = crc32(0L, Z_NULL, 0);
  const size_t covered = out_.size() - crc_start;
  // crc32 takes a 32-bit length; chunks stay far below that.
  crc = crc32(crc, out_.data() + crc_start, uInt(covered));
  put_be32(out_, uint32_t(crc));
}

void ApngChunkWriter::write_frame_data(size_t frame_index, std::vector<uint8_t>& data,
                                       size_t raw_size) {
  if (data.empty()) return;
  lower_zlib_window(data.data(), data.size(), raw_size);
  write_chunk(frame_index == 0 ? "IDAT" : "fdAT", data.data(), data.size());
}
