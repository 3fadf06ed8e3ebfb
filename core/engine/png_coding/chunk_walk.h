// Reading the chunk layout of a PNG byte stream: 4-byte big-endian length, 4-byte type, data,
// 4-byte CRC, starting 8 bytes into the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pngchunk {

constexpr size_t kFirstChunk = 8;

inline uint32_t read_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// True while a chunk header can still be read at pos (its start plus 8 lies before the end).
inline bool has_chunk_at(const std::vector<uint8_t>& bytes, uint64_t pos) {
  return pos >= kFirstChunk && pos + 8 < bytes.size();
}

inline uint32_t length_at(const std::vector<uint8_t>& bytes, uint64_t pos) {
  return read_be32(bytes.data() + pos);
}

// The chunk type is read as a C string of at most four characters: a NUL byte makes it shorter.
inline bool type_is_four_chars(const std::vector<uint8_t>& bytes, uint64_t pos) {
  const uint8_t* t = bytes.data() + pos + 4;
  return t[0] != 0 && t[1] != 0 && t[2] != 0 && t[3] != 0;
}

inline bool type_is(const std::vector<uint8_t>& bytes, uint64_t pos, const char* type) {
  return std::memcmp(bytes.data() + pos + 4, type, 4) == 0;
}

// Offset of the next chunk; 64-bit so that a hostile length cannot wrap around.
inline uint64_t next_chunk(const std::vector<uint8_t>& bytes, uint64_t pos) {
  return pos + 12 + uint64_t(length_at(bytes, pos));
}

}  // namespace pngchunk
