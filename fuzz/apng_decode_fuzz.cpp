// Animated-PNG decoding (chunk walk, per-frame libpng reader, dispose and blend) on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/apng/apng_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  std::vector<ApngFrame> frames;
  uint32_t loop_count = 0;
  const int result = decode_apng(file, frames, loop_count);
  if (result < 0) return 0;
  // Every returned frame is a whole canvas of the header's size.
  if (frames.empty()) __builtin_trap();
  for (const ApngFrame& frame : frames) {
    if (frame.width != frames[0].width || frame.height != frames[0].height ||
        frame.rgba.size() != static_cast<size_t>(frame.width) * frame.height * 4)
      __builtin_trap();
  }
  return 0;
}
