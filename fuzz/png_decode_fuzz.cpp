// The decoder entry with the inflate hook, and the row-filter reader, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/png_encoder/encoder_entries.h"
#include "libs/png_encoder/png_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> input(data, data + size);
  std::vector<uint8_t> pixels;
  EncoderState state;
  unsigned width = 0, height = 0;
  const unsigned status = decode_png(pixels, input, state, width, height);
  if (status == 0 && pixels.size() != static_cast<size_t>(width) * height * 4) __builtin_trap();
  if (status != 0 && !pixels.empty()) __builtin_trap();

  std::vector<uint8_t> filters;
  // On failure the filter list stays as it was (empty here).
  if (extract_row_filters(input, status == 0 ? height : (size > 0 ? data[0] : 0u), filters) != 0 && !filters.empty())
    __builtin_trap();
  return 0;
}
