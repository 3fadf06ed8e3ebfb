// What a file holds after its image, on an arbitrary file read as a JPEG and as a PNG: the marker
// walk, the XMP, multi-picture and Samsung readers. A payload located from the end must pass the
// carried-trailer check against the very file it was found in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/engine/trailing_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  for (ImageKind kind : {ImageKind::kJpeg, ImageKind::kPng}) {
    const TrailingData found = find_trailing_data(kind, file.data(), file.size());
    if (found.image_end + found.size != size) std::abort();
    if (kind != ImageKind::kJpeg || !located_from_end(found.kind)) continue;
    CarriedTrailer carried;
    carried.bytes = file.data() + found.image_end;
    carried.size = found.size;
    carried.found = found;
    if (!verify_carried_trailer(carried, file).ok) std::abort();
  }
  return 0;
}
