// The PNG chunk scan and the carry-over walk on arbitrary bytes, under every metadata policy.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/engine/options.h"
#include "core/png/chunk_scan.h"
#include "core/engine/job.h"
#include "libs/png_encoder/png_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> input(data, data + size);
  Options options;
  init_options(options, 1);
  derive_options(options);
  for (uint8_t strip = 0; strip < 3; ++strip) {
    Job job;
    init_job(job, options, static_cast<uint32_t>(size));
    job.strip = strip;
    EncoderState state;
    const unsigned status = scan_png(input, state, job);
    for (uint8_t keep_iccp = 0; keep_iccp < 2; ++keep_iccp) {
      job.keep_iccp = keep_iccp;
      KeptChunks kept;
      if (collect_kept_chunks(input, job, kept)) {
        // Kept chunks are whole input chunks, so together they never exceed the input.
        const size_t total = kept.slot[0].size() + kept.slot[1].size() + kept.slot[2].size();
        if (total > size) __builtin_trap();
      }
    }
    if (status != 0) break;
  }
  return 0;
}
