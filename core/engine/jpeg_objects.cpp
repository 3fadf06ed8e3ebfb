/*
 * Lets libjpeg write its compressed output into a malloc block that doubles when full. The library
 * calls start_destination when compression begins, grow_destination when the buffer runs out and
 * finish_destination at the end; all three reach the record through cinfo->dest.
 */
#include "core/engine/jpeg_objects.h"

#include <jerror.h>

namespace {

constexpr size_t kInitialCapacity = size_t(1) << 16;

MemoryDestination* destination_of(j_compress_ptr cinfo) {
  return reinterpret_cast<MemoryDestination*>(cinfo->dest);
}

void start_destination(j_compress_ptr cinfo) {
  MemoryDestination* d = destination_of(cinfo);
  // A block left by an earlier compression is reused at its grown capacity.
  if (!d->data) {
    d->data = static_cast<unsigned char*>(std::malloc(kInitialCapacity));
    if (!d->data) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    d->capacity = kInitialCapacity;
  }
  d->size = 0;
  d->pub.next_output_byte = d->data;
  d->pub.free_in_buffer = d->capacity;
}

boolean grow_destination(j_compress_ptr cinfo) {
  MemoryDestination* d = destination_of(cinfo);
  size_t capacity = d->capacity * 2;
  // realloc leaves the old block in place on failure, so the record still owns valid memory.
  auto* grown = static_cast<unsigned char*>(std::realloc(d->data, capacity));
  if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
  d->data = grown;
  // The library calls this with the buffer full, so writing resumes after the old capacity: 65536
  // bytes become 131072, with 65536 free.
  d->pub.next_output_byte = grown + d->capacity;
  d->pub.free_in_buffer = capacity - d->capacity;
  d->capacity = capacity;
  return TRUE;
}

void finish_destination(j_compress_ptr cinfo) {
  MemoryDestination* d = destination_of(cinfo);
  d->size = d->capacity - d->pub.free_in_buffer;
}

}  // namespace

void attach_memory_destination(jpeg_compress_struct* cinfo, MemoryDestination* destination) {
  destination->pub.init_destination = start_destination;
  destination->pub.empty_output_buffer = grow_destination;
  destination->pub.term_destination = finish_destination;
  cinfo->dest = &destination->pub;
}
