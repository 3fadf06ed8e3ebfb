/*
 * Encodes, decodes and rewrites JPEG streams through libjpeg, and walks the marker segments by
 * hand where no decoding is needed. A fatal libjpeg error must not return to the library, so the
 * functions ending in _raw set a jump target first and return false when an error lands there.
 * Their callers hold the libjpeg state on the heap and pass plain pointers, so the state is
 * released in the caller's frame on success and failure alike. Encoded output is copied out before
 * that state, which owns the buffer, is destroyed.
 */
#include "support/jpeg_support.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>

namespace testsupport {
namespace {

// pub has to stay the first member: libjpeg only knows the address of pub, and jump_out casts it
// back to the whole struct.
struct ErrorJump {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Valid only while the function that called setjmp on this jump buffer is still running.
[[noreturn]] void jump_out(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1); }
void silent(j_common_ptr) {}

// Zeroed info lets the destructor run even if jpeg_create_decompress was never reached. The object
// must not be copied or moved, because info.err points into it.
struct Decoder {
  ErrorJump err{};
  jpeg_decompress_struct info{};
  Decoder() {
    // Set before the create call, which clears the rest of the struct but keeps this pointer, so
    // that even a failure in creation goes through jump_out.
    info.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jump_out;
    err.pub.output_message = silent;
  }
  ~Decoder() { jpeg_destroy_decompress(&info); }
};

struct Encoder {
  ErrorJump err{};
  jpeg_compress_struct info{};
  // Allocated by libjpeg's memory destination and replaced as the output grows; the final address
  // and size are stored when compression finishes, and the caller has to free it.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  Encoder() {
    info.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jump_out;
  }
  ~Encoder() {
    jpeg_destroy_compress(&info);
    std::free(buffer);
  }
};

bool encode_raw(Encoder* e, const JpegFixture* f) {
  if (setjmp(e->err.jump)) return false;
  jpeg_create_compress(&e->info);
  jpeg_mem_dest(&e->info, &e->buffer, &e->size);
  e->info.image_width = f->width;
  e->info.image_height = f->height;
  e->info.input_components = f->channels;
  e->info.in_color_space = f->channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so it is set above; they also overwrite the settings
  // that follow, so those must come after.
  jpeg_set_defaults(&e->info);
  jpeg_set_quality(&e->info, f->quality, TRUE);
  e->info.optimize_coding = f->optimize ? TRUE : FALSE;
  e->info.write_JFIF_header = f->write_jfif ? TRUE : FALSE;
  // Chroma factors keep their default of 1, so a luma factor of 2 halves chroma in both directions
  // (4:2:0).
  if (f->channels == 3) {
    e->info.comp_info[0].h_samp_factor = f->sampling;
    e->info.comp_info[0].v_samp_factor = f->sampling;
  }
  if (f->progressive) jpeg_simple_progression(&e->info);
  jpeg_start_compress(&e->info, TRUE);
  // Extra markers are accepted only between the start of compression and the first scanline.
  for (const JpegSegment& s : f->segments)
    jpeg_write_marker(&e->info, int(s.marker), s.data.data(), unsigned(s.data.size()));
  size_t stride = size_t(f->width) * size_t(f->channels);
  while (e->info.next_scanline < e->info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(f->samples.data() + e->info.next_scanline * stride);
    jpeg_write_scanlines(&e->info, &row, 1);
  }
  jpeg_finish_compress(&e->info);
  return true;
}

bool decode_raw(Decoder* d, const std::vector<uint8_t>* jpeg, Image* out, bool fancy, bool ycc) {
  if (setjmp(d->err.jump)) return false;
  jpeg_create_decompress(&d->info);
  jpeg_mem_src(&d->info, jpeg->data(), jpeg->size());
  jpeg_read_header(&d->info, TRUE);
  // Both choices give three samples a pixel, which the row buffer and the copy below rely on. A
  // grey file comes out as RGB even when ycc is set.
  d->info.out_color_space = ycc && d->info.jpeg_color_space == JCS_YCbCr ? JCS_YCbCr : JCS_RGB;
  d->info.do_fancy_upsampling = fancy ? TRUE : FALSE;
  jpeg_start_decompress(&d->info);
  out->width = d->info.output_width;
  out->height = d->info.output_height;
  // The fill supplies the alpha of 255; the loop below writes only the first three bytes of each
  // pixel.
  out->rgba.assign(size_t(out->width) * out->height * 4, 255);
  // Pool memory goes away with the decoder, so an error jump in the middle of the image does not
  // leak it.
  JSAMPARRAY row = (*d->info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d->info), JPOOL_IMAGE,
                                                d->info.output_width * 3, 1);
  while (d->info.output_scanline < d->info.output_height) {
    // Taken before the read, which advances output_scanline.
    JDIMENSION y = d->info.output_scanline;
    jpeg_read_scanlines(&d->info, row, 1);
    uint8_t* dst = out->rgba.data() + size_t(y) * out->width * 4;
    for (JDIMENSION x = 0; x < out->width; ++x) std::memcpy(dst + 4 * x, row[0] + 3 * x, 3);
  }
  jpeg_finish_decompress(&d->info);
  return true;
}

bool coefficients_raw(Decoder* d, const std::vector<uint8_t>* jpeg, JpegCoefficients* out) {
  if (setjmp(d->err.jump)) return false;
  jpeg_create_decompress(&d->info);
  jpeg_mem_src(&d->info, jpeg->data(), jpeg->size());
  jpeg_read_header(&d->info, TRUE);
  // Entropy-decodes the whole file without dequantising or transforming, so the values are exactly
  // those stored. The quantisation tables are read after this, once every component has its table
  // attached.
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d->info);
  out->width = d->info.image_width;
  out->height = d->info.image_height;
  out->progressive = d->info.progressive_mode != 0;
  out->components.resize(size_t(d->info.num_components));
  for (int c = 0; c < d->info.num_components; ++c) {
    jpeg_component_info* comp = &d->info.comp_info[c];
    JpegComponentCoefficients& o = out->components[size_t(c)];
    o.width_in_blocks = comp->width_in_blocks;
    o.height_in_blocks = comp->height_in_blocks;
    o.h_samp = comp->h_samp_factor;
    o.v_samp = comp->v_samp_factor;
    o.quant.assign(comp->quant_table->quantval, comp->quant_table->quantval + 64);
    o.blocks.resize(size_t(o.width_in_blocks) * o.height_in_blocks * 64);
    for (JDIMENSION r = 0; r < comp->height_in_blocks; ++r) {
      JBLOCKARRAY rows = (*d->info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d->info),
                                                             arrays[c], r, 1, FALSE);
      // The blocks of a row lie next to each other, so one copy moves the row; the size holds
      // because libjpeg's coefficient type is 16 bits wide.
      std::memcpy(o.blocks.data() + size_t(r) * o.width_in_blocks * 64, rows[0],
                  size_t(o.width_in_blocks) * 64 * sizeof(int16_t));
    }
  }
  jpeg_finish_decompress(&d->info);
  return true;
}

struct Transcoder {
  Decoder d;
  Encoder e;
};

bool transcode_raw(Transcoder* t, const std::vector<uint8_t>* jpeg, const std::vector<jpeg_scan_info>* scans,
                   const CoefficientChange* change = nullptr) {
  // Each side has its own error manager and so its own jump target; a failure in either ends here
  // with false.
  if (setjmp(t->d.err.jump)) return false;
  if (setjmp(t->e.err.jump)) return false;
  jpeg_create_decompress(&t->d.info);
  jpeg_create_compress(&t->e.info);
  jpeg_mem_src(&t->d.info, jpeg->data(), jpeg->size());
  jpeg_read_header(&t->d.info, TRUE);
  // The arrays live in the decoder's memory, so the decoder has to stay alive until
  // jpeg_finish_compress has written them.
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&t->d.info);
  // This also resets the encoder to defaults, so the header, Huffman and scan settings must follow
  // it.
  jpeg_copy_critical_parameters(&t->d.info, &t->e.info);
  jpeg_mem_dest(&t->e.info, &t->e.buffer, &t->e.size);
  t->e.info.write_JFIF_header = FALSE;
  t->e.info.optimize_coding = TRUE;
  // Without a script the output gets libjpeg's default scan layout, not that of the input. libjpeg
  // keeps only a pointer to the scans, so the caller's vector must outlive the compression.
  if (!scans->empty()) {
    t->e.info.scan_info = scans->data();
    t->e.info.num_scans = int(scans->size());
  }
  // The edit goes into the shared arrays before they are written out. TRUE asks for writable
  // access, so the changed row is kept if the array is swapped out. The position has to lie inside
  // the component.
  if (change) {
    JBLOCKARRAY rows = (*t->d.info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&t->d.info),
                                                             arrays[change->component], change->block_row, 1, TRUE);
    rows[0][change->block_col][change->index] = JCOEF(rows[0][change->block_col][change->index] + change->delta);
  }
  jpeg_write_coefficients(&t->e.info, arrays);
  jpeg_finish_compress(&t->e.info);
  return true;
}

}  // namespace

std::vector<uint8_t> transcode_with_script(const std::vector<uint8_t>& jpeg, const std::vector<ScanSpec>& script) {
  std::vector<jpeg_scan_info> scans;
  for (const ScanSpec& s : script) {
    jpeg_scan_info info{};
    info.comps_in_scan = s.components;
    for (int i = 0; i < s.components; ++i) info.component_index[i] = s.index[i];
    info.Ss = s.ss;
    info.Se = s.se;
    info.Ah = s.ah;
    info.Al = s.al;
    scans.push_back(info);
  }
  auto t = std::make_unique<Transcoder>();
  if (!transcode_raw(t.get(), &jpeg, &scans)) return {};
  return std::vector<uint8_t>(t->e.buffer, t->e.buffer + t->e.size);
}

std::vector<uint8_t> transcode_with_change(const std::vector<uint8_t>& jpeg, const CoefficientChange& change) {
  const std::vector<jpeg_scan_info> no_script;
  auto t = std::make_unique<Transcoder>();
  if (!transcode_raw(t.get(), &jpeg, &no_script, &change)) return {};
  return std::vector<uint8_t>(t->e.buffer, t->e.buffer + t->e.size);
}

// Tables are charged to the scan that follows them. A DHT with length 28, an SOS with length 8 and
// 100 data bytes give 30 + 10 + 100 = 140.
std::vector<ScanBytes> scan_bytes(const std::vector<uint8_t>& jpeg) {
  std::vector<ScanBytes> out;
  size_t pos = 2;
  size_t tables = 0;  // DHT bytes since the last scan
  while (pos + 4 <= jpeg.size()) {
    if (jpeg[pos] != 0xFF) break;
    unsigned marker = jpeg[pos + 1];
    if (marker == 0xD9) break;
    // The length counts its own two bytes but not the marker's two, hence the 2 added at each
    // step.
    size_t length = size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
    if (marker == 0xC4) tables += 2 + length;
    if (marker != 0xDA) {
      pos += 2 + length;
      continue;
    }
    ScanBytes s;
    size_t data = pos + 2 + length;
    size_t end = data;
    // Inside the data 0xFF 0x00 stands for a literal 0xFF; 0xFF followed by anything else ends the
    // data. The zero itself is counted in total on the next turn.
    while (end + 1 < jpeg.size() && !(jpeg[end] == 0xFF && jpeg[end + 1] != 0x00)) {
      if (jpeg[end] == 0xFF) ++s.stuffed;
      ++end;
    }
    s.total = tables + 2 + length + (end - data);
    out.push_back(s);
    tables = 0;
    pos = end;
  }
  return out;
}

std::vector<uint8_t> encode_jpeg(const JpegFixture& fixture) {
  auto e = std::make_unique<Encoder>();
  if (!encode_raw(e.get(), &fixture)) return {};
  return std::vector<uint8_t>(e->buffer, e->buffer + e->size);
}

bool decode_jpeg(const std::vector<uint8_t>& jpeg, Image& out, bool fancy_upsampling, bool ycc) {
  auto d = std::make_unique<Decoder>();
  return decode_raw(d.get(), &jpeg, &out, fancy_upsampling, ycc);
}

bool read_jpeg_coefficients(const std::vector<uint8_t>& jpeg, JpegCoefficients& out) {
  auto d = std::make_unique<Decoder>();
  return coefficients_raw(d.get(), &jpeg, &out);
}

std::vector<JpegSegment> jpeg_app_segments(const std::vector<uint8_t>& jpeg) {
  std::vector<JpegSegment> out;
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    unsigned marker = jpeg[pos + 1];
    if (marker == 0xDA || marker == 0xD9) break;
    size_t length = size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
    // A length below 2 cannot cover its own field. On this or an overrun the walk stops and
    // returns what it has so far.
    if (length < 2 || pos + 2 + length > jpeg.size()) break;
    if (marker >= 0xE0 && marker <= 0xEF)
      out.push_back({marker, std::vector<uint8_t>(jpeg.begin() + long(pos + 4), jpeg.begin() + long(pos + 2 + length))});
    pos += 2 + length;
  }
  return out;
}

// The result is always 32 bytes: 6 of prefix, 8 of TIFF header, 2 of entry count, 12 of entry and
// 4 of next-IFD offset. Offsets count from the TIFF header, not from the prefix.
std::vector<uint8_t> exif_with_orientation(unsigned orientation, bool little_endian) {
  std::vector<uint8_t> d = {'E', 'x', 'i', 'f', 0, 0};
  auto put16 = [&](unsigned v) {
    if (little_endian) {
      d.push_back(uint8_t(v));
      d.push_back(uint8_t(v >> 8));
    } else {
      d.push_back(uint8_t(v >> 8));
      d.push_back(uint8_t(v));
    }
  };
  // The halves are swapped as well as the bytes: 8 becomes 08 00 00 00 or 00 00 00 08.
  auto put32 = [&](uint32_t v) {
    if (little_endian) {
      put16(v & 0xFFFF);
      put16(v >> 16);
    } else {
      put16(v >> 16);
      put16(v & 0xFFFF);
    }
  };
  if (little_endian) d.insert(d.end(), {'I', 'I', 0x2A, 0x00});
  else d.insert(d.end(), {'M', 'M', 0x00, 0x2A});
  put32(8);       // IFD0 right after the header
  put16(1);       // one entry
  put16(0x0112);  // Orientation
  put16(3);       // SHORT
  put32(1);
  // A SHORT sits in the first two bytes of the four-byte value field in either byte order; the
  // zero after it is padding.
  put16(orientation);
  put16(0);
  put32(0);  // no next IFD
  return d;
}

}  // namespace testsupport
