// The result check's own scan reader on an arbitrary JPEG, compared with the coefficients the
// library reads from the same stream. It must not crash or read out of bounds on anything, and it
// must never pass a stream against coefficients it does not code: when it finds a stream the same
// as the library's reading, changing any one of those coefficients by one must make it differ.
// (It may call a stream that the library reads without a warning broken or different: it is
// stricter than the library, and compares each scan with the final values, which a broken later
// scan may have changed in the library's reading.)
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/call/input_limits.h"
#include "core/engine/jpeg_coefficient_view.h"
#include "core/engine/jpeg_scan_compare.h"
#include "core/jpg/jpeg_source.h"

namespace {

const int16_t* block_of(void* context, int c, uint32_t row, uint32_t col) {
  const auto* view = static_cast<const JpegCoefficientsView*>(context);
  if (c < 0 || c >= view->components) return nullptr;
  const JpegComponentView& comp = view->comp[c];
  if (row >= comp.height_in_blocks || col >= comp.width_in_blocks) return nullptr;
  return comp.rows[row][col];
}

bool frame_of(void* context, const ScanFrame& f) {
  const auto* view = static_cast<const JpegCoefficientsView*>(context);
  if (f.components != view->components || f.width != view->width || f.height != view->height) return false;
  for (int c = 0; c < f.components; ++c)
    if (f.comp[c].width_in_blocks != view->comp[c].width_in_blocks ||
        f.comp[c].height_in_blocks != view->comp[c].height_in_blocks)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> input(data, data + size);
  if (check_input(ImageKind::kJpeg, input).refused) return 0;
  // Without a reading of its own to compare with, the reader still must not go wrong.
  ExpectedBlocks nothing;
  nothing.block = [](void*, int, uint32_t, uint32_t) -> const int16_t* { return nullptr; };
  (void)compare_scans(input.data(), input.size(), nothing);

  JpegSource source(input.data(), input.size(), true);
  if (!source.coefficients()) return 0;  // the library fails or warns: no reference
  JpegCoefficientsView view = source.view();
  ExpectedBlocks expected;
  expected.block = block_of;
  expected.frame = frame_of;
  expected.context = &view;
  if (compare_scans(input.data(), input.size(), expected).outcome != ScanCompareOutcome::same) return 0;
  // Coefficients picked by the input's last bytes, one at a time, each changed by one.
  for (size_t i = 0; i < 3 && i + 3 <= size; ++i) {
    const uint8_t* pick = data + size - 3 - i;
    const int c = pick[0] % view.components;
    JpegComponentView& comp = view.comp[c];
    const uint32_t blocks = comp.width_in_blocks * comp.height_in_blocks;
    if (blocks == 0) continue;
    const uint32_t b = (uint32_t(pick[1]) * 2654435761u) % blocks;
    JCOEF* coefficient = &const_cast<JBLOCKROW>(comp.rows[b / comp.width_in_blocks])[b % comp.width_in_blocks][pick[2] % 64];
    *coefficient = JCOEF(*coefficient + 1);
    const ScanCompareOutcome o = compare_scans(input.data(), input.size(), expected).outcome;
    *coefficient = JCOEF(*coefficient - 1);
    if (o == ScanCompareOutcome::same) __builtin_trap();
  }
  return 0;
}
