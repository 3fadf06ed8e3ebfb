// Writing the chunks of an animated PNG into a byte vector: one running sequence number shared by
// fcTL and fdAT, and frame data written as IDAT (first frame) or fdAT.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Lowers the window size of a zlib header to the smallest that still covers raw_size bytes (and
// at least 256), fixing the check bits. Leaves anything but a deflate zlib header alone.
void lower_zlib_window(uint8_t* data, size_t size, size_t raw_size);

class ApngChunkWriter {
 public:
  explicit ApngChunkWriter(std::vector<uint8_t>& out) : out_(out) {}
  void write_signature();
  // Length, type, for fdAT the next sequence number, the data and the CRC.
  void write_chunk(const char* type, const uint8_t* data, size_t length);
  // Complete chunks copied byte for byte from another file.
  void write_raw(const std::vector<uint8_t>& chunks) { out_.insert(out_.end(), chunks.begin(), chunks.end()); }
  // The sequence number the next fcTL or fdAT takes.
  uint32_t next_sequence() { return sequence_++; }
  // The zlib stream of one frame in one chunk: IDAT for frame 0, fdAT for the others. The window
  // size in the header is lowered first. Nothing is written for empty data.
  void write_frame_data(size_t frame_index, std::vector<uint8_t>& data, size_t raw_size);

 private:
  std::vector<uint8_t>& out_;
  uint32_t sequence_ = 0;
};

void put_be32(std::vector<uint8_t>& out, uint32_t v);
void put_be16(std::vector<uint8_t>& out, uint16_t v);
