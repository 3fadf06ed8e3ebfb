// One libpng progressive reader that decodes a single frame's data into RGBA rows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Where the decoded rows go: rows of `stride` bytes; rows past `rows` and rows longer than the
// stride are refused.
struct FrameTarget {
  uint8_t* pixels = nullptr;
  size_t stride = 0;
  uint32_t rows = 0;
};

class FrameDecoder {
 public:
  FrameDecoder() = default;
  ~FrameDecoder();
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  bool active() const { return png_ != nullptr; }
  // Hands bytes of the standalone PNG to the reader; false (and the reader is gone) on a libpng
  // error.
  bool feed(const uint8_t* data, size_t size);
  void destroy();

 private:
  friend bool start_frame_decoder(FrameDecoder&, const uint8_t*, const std::vector<uint8_t>&, bool,
                                  FrameTarget*);
  void* png_ = nullptr;
  void* info_ = nullptr;
};

// Creates the reader and feeds it the signature, the 25-byte IHDR chunk and, when with_chunks is
// set, the saved chunks. The target must outlive the reader.
bool start_frame_decoder(FrameDecoder& decoder, const uint8_t* ihdr_chunk,
                         const std::vector<uint8_t>& saved_chunks, bool with_chunks,
                         FrameTarget* target);
// Feeds an IEND chunk and destroys the reader; non-zero when no reader exists or libpng failed
// (for instance when the frame's image data ended early).
unsigned finish_frame_decoder(FrameDecoder& decoder);
