#include "core/jpg/jpeg_segment_views.h"

#include <memory>

#include "core/engine/jpeg_objects.h"

namespace {

// One byte from the source manager (which may refill), or -1 when it cannot give one.
int next_byte(j_decompress_ptr cinfo) {
  jpeg_source_mgr* src = cinfo->src;
  if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo)) return -1;
  --src->bytes_in_buffer;
  return *src->next_input_byte++;
}

// The marker processor of every APP segment: notes where the segment's data lies and skips it,
// as the library skips a segment it does not save. A length word below 2 is no segment (an empty
// one is); a segment longer than what is left ends the data (the library then meets the end of
// the file).
boolean note_segment(j_decompress_ptr cinfo) {
  auto* out = static_cast<std::vector<SegmentView>*>(cinfo->client_data);
  const int high = next_byte(cinfo);
  const int low = high < 0 ? -1 : next_byte(cinfo);
  if (low < 0) return FALSE;
  const long length = ((long(high) << 8) | low) - 2;
  if (length < 0) return TRUE;
  jpeg_source_mgr* src = cinfo->src;
  if (size_t(length) <= src->bytes_in_buffer) {
    out->push_back(SegmentView{unsigned(cinfo->unread_marker), src->next_input_byte, size_t(length)});
    src->next_input_byte += length;
    src->bytes_in_buffer -= size_t(length);
    return TRUE;
  }
  src->next_input_byte += src->bytes_in_buffer;
  src->bytes_in_buffer = 0;
  return TRUE;
}

// The setjmp frame owns only plain pointers.
bool read_segments(DecompressorRecord* d, const uint8_t* data, size_t size, bool require_image,
                   std::vector<SegmentView>* out) {
  if (setjmp(d->error.jump)) return false;
  d->create();
  d->info.client_data = out;
  jpeg_mem_src(&d->info, data, static_cast<unsigned long>(size));
  for (int m = 0; m < 16; ++m) jpeg_set_marker_processor(&d->info, JPEG_APP0 + m, note_segment);
  jpeg_read_header(&d->info, require_image ? TRUE : FALSE);
  return true;
}

}  // namespace

bool find_app_segments(const uint8_t* data, size_t size, bool require_image, bool quiet_warnings,
                       std::vector<SegmentView>& segments) {
  segments.clear();
  if (!data || size == 0) return false;
  auto d = std::make_unique<DecompressorRecord>(quiet_warnings);
  if (read_segments(d.get(), data, size, require_image, &segments)) return true;
  segments.clear();
  return false;
}
