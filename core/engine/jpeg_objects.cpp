#include "core/engine/jpeg_objects.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include <jerror.h>

namespace {

constexpr size_t kInitialCapacity = size_t(1) << 16;

MemoryDestination* destination_of(j_compress_ptr cinfo) {
  return reinterpret_cast<MemoryDestination*>(cinfo->dest);
}

// Grows the buffer to size bytes; false when there is no memory for it. Nothing here may long-jump,
// so the caller reports the failure after this frame is gone.
bool grow_to(std::vector<uint8_t>& bytes, size_t size) {
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

void start_destination(j_compress_ptr cinfo) {
  MemoryDestination* d = destination_of(cinfo);
  const size_t first = std::max(kInitialCapacity, d->expected_size);
  if (d->bytes.size() < first && !grow_to(d->bytes, first)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  d->pub.next_output_byte = d->bytes.data();
  d->pub.free_in_buffer = d->bytes.size();
}

boolean grow_destination(j_compress_ptr cinfo) {
  MemoryDestination* d = destination_of(cinfo);
  // The library calls this only when the buffer is full.
  const size_t written = d->bytes.size();
  if (!grow_to(d->bytes, written * 2)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
  d->pub.next_output_byte = d->bytes.data() + written;
  d->pub.free_in_buffer = d->bytes.size() - written;
  return TRUE;
}

// Shrinking a vector keeps its buffer, so this cannot fail.
void finish_destination(j_compress_ptr cinfo) {
  MemoryDestination* d = destination_of(cinfo);
  d->bytes.resize(d->bytes.size() - d->pub.free_in_buffer);
}

}  // namespace

void attach_memory_destination(jpeg_compress_struct* cinfo, MemoryDestination* destination) {
  destination->pub.init_destination = start_destination;
  destination->pub.empty_output_buffer = grow_destination;
  destination->pub.term_destination = finish_destination;
  cinfo->dest = &destination->pub;
}
