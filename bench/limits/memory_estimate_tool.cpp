// Prints, for each file named, the peak memory the engine estimates for it from its header before
// anything is decoded (bytes; "refused" and the reason when the header is turned away).
//   memory_estimate_tool [-threads=N] [-lossless] FILE...
// -threads=N: the threads the run gives one image (1, as in a batch or at "-process=1", unless
// given); -lossless: without the lossy modes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/call/input_limits.h"
#include "core/call/memory_estimate.h"
#include "core/engine/image_kind.h"
#include "core/engine/options.h"

int main(int argc, char** argv) {
  Options options;
  init_options(options, 1);
  options.image_threads = 1;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    if (!std::strncmp(argv[first], "-threads=", 9)) options.image_threads = uint8_t(std::atoi(argv[first] + 9));
    else if (!std::strcmp(argv[first], "-lossless")) options.lossless = 1;
  }
  for (int i = first; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ImageKind kind = sniff_kind(input.data(), input.size());
    const InputCheck check = check_input(kind, input);
    if (check.refused) {
      std::printf("%s\trefused\t%s\n", argv[i], check.reason.c_str());
      continue;
    }
    std::printf("%s\t%llu\n", argv[i],
                static_cast<unsigned long long>(estimate_peak_bytes(kind, check, input.size(), options)));
  }
  return 0;
}
