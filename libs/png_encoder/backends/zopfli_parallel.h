// Zopfli deflate of a whole buffer, optionally spread over several threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct ZopfliParams {
  unsigned level = 2;
  unsigned threads = 1;
  unsigned iterations = 1;
  unsigned flag = 0;
};

// Appends a raw deflate stream with the final bit set. With threads > 1 the input is cut into
// equal ranges compressed in parallel, each seeing the whole input before it as history; the bit
// streams are joined in order.
void zopfli_deflate(std::vector<uint8_t>& out, const uint8_t* in, size_t n,
                    const ZopfliParams& params);
