/*
 * Turns PNG, APNG and JPEG bytes into four-sample pictures and writes grey pixels back out as a
 * PNG. A player's open decodes a JPEG at once, but for a PNG it only sorts the chunks into one
 * control per frame; pixels are decoded later, when a frame is asked for. compose wraps one
 * frame's data in a small PNG of its own, has libpng decode it, then blends it onto a canvas that
 * carries over from frame to frame, so frames must be composed in order. Both libraries report
 * fatal errors by a long jump, which is why the functions that call setjmp keep objects with
 * destructors out of their own frames.
 */
#include "frontend/server/image_decode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace trimvex_ui {
namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// ---- libpng ---------------------------------------------------------------------------------

struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// Feeds libpng from memory. pos never passes size, so the subtraction cannot wrap, and a request
// for more than is left ends the decode through png_error.
void png_read_source(png_structp png, png_bytep out, size_t n) {
  auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
  if (s->size - s->pos < n) png_error(png, "truncated");
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
}

void png_quiet(png_structp, png_const_charp) {}
// Replaces libpng's default handler, which would print to stderr. It must not return, since libpng
// cannot go on after an error.
void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// libpng's error exit jumps back into this frame, which holds only plain values; the picture's
// buffer belongs to the caller.
bool decode_png_frame(const uint8_t* data, size_t size, Picture* out, uint64_t pixel_allowance) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  PngSource source{data, size, 0};
  // From here on a libpng error lands in this branch, so it has to be set before the first call
  // that reads input. The branch frees both structs, which a jump out of libpng would otherwise
  // leave allocated.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, png_read_source);
  // Limits what a header can demand before anything is allocated for it: 16,777,216 pixels a side
  // here, and 16 MiB for a chunk's memory below.
  png_set_user_limits(png, 1u << 24, 1u << 24);
  png_set_chunk_malloc_max(png, 16u << 20);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  const int colour = png_get_color_type(png, info);
  // The product is taken in 64 bits because two sides within the limit above can overflow 32 bits.
  if (uint64_t(width) * height > kLargestPicture || uint64_t(width) * height > pixel_allowance) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Together these transforms bring every colour type to R, G, B, A. Alpha comes from the file,
  // from tRNS by expansion, or from an opaque filler; the filler must be left out when tRNS is
  // there, as expansion already adds that channel.
  png_set_expand(png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_add_alpha(png, bit_depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int depth = png_get_bit_depth(png, info) == 16 ? 16 : 8;
  const size_t stride = size_t(width) * 4 * size_t(depth / 8);
  // The buffer is sized by stride while png_read_row writes rowbytes, so the two must agree or
  // rows would overrun. A 100 pixel wide 16-bit image needs 100 * 4 * 2 = 800 bytes a row.
  if (png_get_rowbytes(png, info) != stride) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // An allocation failure is caught here so that the libpng structs are freed and the caller gets
  // a plain false.
  try {
    out->samples.assign(stride * height, 0);
  } catch (...) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  out->width = width;
  out->height = height;
  out->depth = depth;
  out->cmyk = false;
  // Row by row, each pass over the same rows: no row-pointer table is needed.
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, out->samples.data() + stride * y, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// ---- libjpeg --------------------------------------------------------------------------------

struct JpegError {
  // Has to stay the first member: libjpeg hands back a pointer to the manager, and jpeg_fail casts
  // it to the whole JpegError to reach jump.
  jpeg_error_mgr manager;
  jmp_buf jump;
};

void jpeg_fail(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
// Drops libjpeg's messages. Warnings do not stop a decode; only error_exit does.
void jpeg_quiet(j_common_ptr) {}

// As decode_png_frame: libjpeg's error exit returns here, to a frame of plain values.
bool decode_jpeg(const uint8_t* data, size_t size, Picture* out) {
  jpeg_decompress_struct cinfo;
  JpegError error;
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_fail;
  error.manager.output_message = jpeg_quiet;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  if (uint64_t(cinfo.image_width) * cinfo.image_height > kLargestPicture) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // libjpeg converts YCCK to CMYK but not to RGB, so both four-ink forms are kept as inks and
  // marked in the picture.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : (cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB);
  jpeg_start_decompress(&cinfo);
  const uint32_t width = cinfo.output_width, height = cinfo.output_height;
  const int channels = cinfo.output_components;
  try {
    // Filling with 255 makes grey and RGB pixels opaque, since the loop below writes only their
    // first three samples. CMYK overwrites the fourth with its last ink.
    out->samples.assign(size_t(width) * height * 4, 255);
  } catch (...) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  out->width = width;
  out->height = height;
  out->depth = 8;
  out->cmyk = cmyk;
  // The one-row buffer comes from libjpeg's image pool, so destroying the decompressor frees it,
  // on the error path too.
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              JDIMENSION(width * channels), 1);
  while (cinfo.output_scanline < height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const uint32_t y = cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, row, 1) != 1) break;
    uint8_t* to = out->samples.data() + size_t(y) * width * 4;
    const uint8_t* from = row[0];
    for (uint32_t x = 0; x < width; ++x, to += 4, from += channels) {
      if (channels == 1) {
        to[0] = to[1] = to[2] = from[0];
      } else {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        if (channels == 4) to[3] = from[3];
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// ---- PNG chunks -----------------------------------------------------------------------------

struct Chunk {
  std::string type;
  // Points into the file's bytes, so a Chunk is valid only while that vector lives unchanged.
  const uint8_t* data;
  uint32_t length;
};

// Walks the chunks up to IEND. A file that ends without IEND is still accepted if at least one
// whole chunk was found; a chunk whose length runs past the end fails the file.
bool split_chunks(const std::vector<uint8_t>& file, std::vector<Chunk>& chunks) {
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return false;
  size_t pos = 8;
  // Each chunk has 12 bytes around its data: length, type and CRC, four each. The loop condition
  // guarantees they are there, so the subtraction in the length check cannot wrap.
  while (pos + 12 <= file.size()) {
    const uint32_t length = be32(&file[pos]);
    if (length > file.size() - pos - 12) return false;
    chunks.push_back({std::string(reinterpret_cast<const char*>(&file[pos + 4]), 4), &file[pos + 8], length});
    pos += 12 + size_t(length);
    if (chunks.back().type == "IEND") return true;
  }
  return !chunks.empty();
}

void append_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void append_chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t length) {
  append_be32(out, uint32_t(length));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + length);
  // A PNG chunk's CRC covers type and data but not the length, hence the start after the length
  // field and the extra 4.
  append_be32(out, uint32_t(crc32(0, out.data() + start, uInt(length + 4))));
}

void blend_over(const uint8_t* s, uint8_t* t, int depth) {
  // Source over destination, in straight alpha, as browsers compose APNG frames.
  if (depth == 8) {
    const uint32_t sa = s[3], da = t[3];
    // An opaque source, or an empty destination, gives exactly the source. Catching da == 0 here
    // also keeps out_a above zero for the divisions below.
    if (sa == 255 || da == 0) {
      std::memcpy(t, s, 4);
      return;
    }
    if (sa == 0) return;
    // Colours are weighted by alpha and rounded to nearest. With source 200 at alpha 128 over 100
    // at alpha 255, out_a is 32640 + 32385 = 65025 and the colour is (6528000 + 3238500 + 32512) /
    // 65025 = 150; alpha comes out as 255.
    const uint32_t out_a = sa * 255 + da * (255 - sa);  // scaled by 255
    for (int c = 0; c < 3; ++c)
      t[c] = uint8_t((s[c] * sa * 255 + t[c] * da * (255 - sa) + out_a / 2) / out_a);
    t[3] = uint8_t((out_a + 127) / 255);
    return;
  }
  auto get = [](const uint8_t* p, int c) { return uint64_t(p[c * 2]) << 8 | p[c * 2 + 1]; };
  auto put = [](uint8_t* p, int c, uint64_t v) {
    p[c * 2] = uint8_t(v >> 8);
    p[c * 2 + 1] = uint8_t(v);
  };
  // Same arithmetic at 16 bits. A product of three samples reaches about 2^48, so it needs 64-bit
  // values.
  const uint64_t sa = get(s, 3), da = get(t, 3);
  if (sa == 65535 || da == 0) {
    std::memcpy(t, s, 8);
    return;
  }
  if (sa == 0) return;
  const uint64_t out_a = sa * 65535 + da * (65535 - sa);
  for (int c = 0; c < 3; ++c) put(t, c, (get(s, c) * sa * 65535 + get(t, c) * da * (65535 - sa) + out_a / 2) / out_a);
  put(t, 3, (out_a + 32767) / 65535);
}

}  // namespace

bool decode_picture(const std::vector<uint8_t>& file, Picture& out, std::string& error) {
  FramePlayer player;
  const Picture* canvas = nullptr;
  if (!player.open(file, error) || !player.frame(0, canvas, error)) return false;
  // Copied, because canvas points into the local player, which is gone on return.
  out = *canvas;
  return true;
}

// Prepares a player for one file. A true result for a PNG says that its chunks are consistent, not
// that its pixels decode; damage there shows up in frame(). A JPEG is fully decoded here.
bool FramePlayer::open(const std::vector<uint8_t>& file, std::string& error) {
  file_ = &file;
  if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8) {
    if (!decode_jpeg(file.data(), file.size(), &canvas_)) {
      error = "the JPEG cannot be decoded, or is too large to compare";
      return false;
    }
    jpeg_ = true;
    width_ = canvas_.width;
    height_ = canvas_.height;
    next_ = 1;
    shown_ = std::move(canvas_);
    return true;
  }
  std::vector<Chunk> chunks;
  if (!split_chunks(file, chunks) || chunks[0].type != "IHDR" || chunks[0].length != 13) {
    error = "not a PNG or JPEG file that can be decoded";
    return false;
  }
  ihdr_.assign(chunks[0].data, chunks[0].data + 13);
  width_ = be32(chunks[0].data);
  height_ = be32(chunks[0].data + 4);
  if (width_ == 0 || height_ == 0 || uint64_t(width_) * height_ > kLargestPicture) {
    error = "too large to compare";
    return false;
  }
  bool seen_idat = false, actl = false, default_in_animation = false;
  std::vector<uint8_t> default_data;
  for (size_t i = 1; i < chunks.size(); ++i) {
    const Chunk& c = chunks[i];
    if (c.type == "acTL") {
      // An acTL counts only before the first IDAT. Its frame count is not used: the fcTL chunks
      // give the number of frames.
      actl = !seen_idat && c.length == 8;
    } else if (c.type == "fcTL") {
      if (c.length != 26) {
        error = "a frame control chunk of the wrong length";
        return false;
      }
      const uint8_t* p = c.data;
      Control k;
      k.width = be32(p + 4);
      k.height = be32(p + 8);
      k.x = be32(p + 12);
      k.y = be32(p + 16);
      const uint32_t num = uint32_t(p[20]) << 8 | p[21], den = uint32_t(p[22]) << 8 | p[23];
      // A zero denominator means hundredths of a second in APNG: 5/0 gives 50 ms, and 1/30 gives
      // about 33.3 ms.
      k.delay_ms = 1000.0 * num / (den == 0 ? 100 : den);
      k.dispose = p[24];
      k.blend = p[25];
      // compose indexes the canvas without further checks, so this test is what keeps every frame
      // inside it. The sums are 64-bit so that a huge offset cannot wrap to a small one.
      if (k.width == 0 || k.height == 0 || uint64_t(k.x) + k.width > width_ || uint64_t(k.y) + k.height > height_ ||
          k.dispose > 2 || k.blend > 1) {
        error = "a frame outside the canvas";
        return false;
      }
      // An fcTL ahead of the image data makes the default image the first frame; otherwise IDAT is
      // kept out of the animation.
      if (!seen_idat) default_in_animation = true;
      controls_.push_back(std::move(k));
    } else if (c.type == "IDAT") {
      seen_idat = true;
      default_data.insert(default_data.end(), c.data, c.data + c.length);
      if (default_in_animation && controls_.size() == 1) controls_[0].data.insert(controls_[0].data.end(), c.data, c.data + c.length);
    } else if (c.type == "fdAT") {
      if (c.length < 4 || controls_.empty()) {
        error = "frame data without its frame";
        return false;
      }
      // The first four bytes of fdAT are a sequence number; what follows is the same compressed
      // stream an IDAT would hold.
      controls_.back().data.insert(controls_.back().data.end(), c.data + 4, c.data + c.length);
    } else if (c.type != "IEND" && !seen_idat && (c.type == "PLTE" || c.type == "tRNS" || c.type == "gAMA" ||
                                                   c.type == "sBIT" || c.type == "cHRM")) {
      // What every frame's pixels depend on; colour profiles are applied on neither side.
      append_chunk(shared_, c.type.c_str(), c.data, c.length);
    }
  }
  animated_ = actl && !controls_.empty();
  // Without a valid acTL and at least one fcTL the file is a still: any controls are dropped and
  // the whole IDAT data becomes one frame covering the canvas.
  if (!animated_) {
    controls_.clear();
    Control still;
    still.x = still.y = 0;
    still.width = width_;
    still.height = height_;
    still.delay_ms = 0;
    still.dispose = 0;
    still.blend = 0;
    still.data = std::move(default_data);
    controls_.push_back(std::move(still));
  }
  return true;
}

std::vector<FrameInfo> FramePlayer::frames() const {
  std::vector<FrameInfo> out;
  // No controls means a JPEG, since a successful open of a PNG leaves at least one.
  if (controls_.empty()) {
    out.push_back({0, 0, 0, width_, height_});
    return out;
  }
  for (const Control& k : controls_) out.push_back({animated_ ? k.delay_ms : 0, k.x, k.y, k.width, k.height});
  return out;
}

// Decodes one frame and draws it. It returns false only before the canvas is touched, so after a
// failure the canvas still matches the frames composed so far.
bool FramePlayer::compose(size_t index, std::string& error) {
  const Control& k = controls_[index];
  std::vector<uint8_t> png(kSignature, kSignature + 8);
  std::vector<uint8_t> ihdr = ihdr_;
  // Only width and height, the first eight bytes, are replaced. Bit depth, colour type and
  // interlacing hold for every frame, so all frames decode to the same depth as the canvas.
  for (int b = 0; b < 4; ++b) {
    ihdr[b] = uint8_t(k.width >> (24 - 8 * b));
    ihdr[4 + b] = uint8_t(k.height >> (24 - 8 * b));
  }
  append_chunk(png, "IHDR", ihdr.data(), ihdr.size());
  png.insert(png.end(), shared_.begin(), shared_.end());
  append_chunk(png, "IDAT", k.data.data(), k.data.size());
  append_chunk(png, "IEND", nullptr, 0);
  Picture frame;
  const uint64_t pixels = uint64_t(k.width) * k.height;
  // The budget runs over all frames of one play. Eight frames of 2^27 pixels reach 2^30 exactly
  // and pass; a ninth is refused.
  if (decoded_pixels_ + pixels > kMostDecodedPixels) {
    error = "too many pixels over its frames to compare";
    return false;
  }
  decoded_pixels_ += pixels;
  if (!decode_png_frame(png.data(), png.size(), &frame, kMostDecodedPixels) || frame.width != k.width ||
      frame.height != k.height) {
    error = "frame " + std::to_string(index + 1) + " cannot be decoded";
    return false;
  }
  if (!animated_) {
    canvas_ = std::move(frame);
    return true;
  }
  if (index == 0) {
    canvas_.width = width_;
    canvas_.height = height_;
    canvas_.depth = frame.depth;
    canvas_.cmyk = false;
    // An animation starts from a fully transparent canvas.
    canvas_.samples.assign(size_t(width_) * height_ * 4 * size_t(frame.depth / 8), 0);
  }
  const size_t px = size_t(canvas_.depth / 8) * 4;
  // The first frame has nothing earlier to return to, so "previous" is treated as clearing its
  // area.
  const uint8_t dispose = (index == 0 && k.dispose == 2) ? 1 : k.dispose;
  // Must be saved before drawing, as it is the state without this frame.
  if (dispose == 2) saved_ = canvas_;
  for (uint32_t y = 0; y < k.height; ++y)
    for (uint32_t x = 0; x < k.width; ++x) {
      const uint8_t* s = &frame.samples[(size_t(y) * k.width + x) * px];
      // The frame's offset is added in canvas coordinates: on a canvas 10 wide, pixel (1, 1) of a
      // frame at (2, 3) is pixel 4 * 10 + 3 = 43.
      uint8_t* t = &canvas_.samples[((size_t(k.y) + y) * width_ + k.x + x) * px];
      if (k.blend == 0) std::memcpy(t, s, px);
      else blend_over(s, t, canvas_.depth);
    }
  // The picture to show is copied before disposal, which already prepares the canvas for the next
  // frame.
  shown_ = canvas_;
  if (dispose == 2) {
    canvas_ = std::move(saved_);
  } else if (dispose == 1) {
    for (uint32_t y = 0; y < k.height; ++y)
      std::memset(&canvas_.samples[((size_t(k.y) + y) * width_ + k.x) * px], 0, size_t(k.width) * px);
  }
  return true;
}

bool FramePlayer::frame(size_t index, const Picture*& canvas, std::string& error) {
  if (index >= frame_count()) {
    error = "no frame " + std::to_string(index + 1);
    return false;
  }
  if (jpeg_) {
    canvas = &shown_;  // decoded once, at open
    return true;
  }
  // Each frame builds on those before it, so going back means replaying from frame 0 with a fresh
  // pixel budget. With next_ at 5, frame 4 is returned as it stands, while frame 3 starts over.
  if (index + 1 < next_ || next_ == 0) {
    next_ = 0;
    decoded_pixels_ = 0;
  }
  while (next_ <= index) {
    if (!compose(next_, error)) return false;
    ++next_;
  }
  // The pointer refers to the player's own picture, so a later call that composes another frame
  // changes what it shows.
  canvas = animated_ ? &shown_ : &canvas_;
  return true;
}

namespace {

struct PngSink {
  std::vector<uint8_t>* out;
};

void png_write_sink(png_structp png, png_bytep data, size_t n) {
  auto* s = static_cast<PngSink*>(png_get_io_ptr(png));
  bool ok = true;
  try {
    s->out->insert(s->out->end(), data, data + n);
  } catch (...) {
    ok = false;  // no exception may pass through libpng
  }
  // Raised outside the catch block, because png_error jumps away and would leave the handler
  // without ending it.
  if (!ok) png_error(png, "out of memory");
}
void png_flush_sink(png_structp) {}

// Takes raw pointers so that no object with a destructor sits in the frame that setjmp returns to.
bool encode_grey_into(uint32_t width, uint32_t height, const uint8_t* grey, PngSink* sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, png_write_sink, png_flush_sink);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, grey + size_t(y) * width);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<uint8_t> encode_grey_png(uint32_t width, uint32_t height, const std::vector<uint8_t>& grey) {
  std::vector<uint8_t> out;
  // Rows are read by width and height alone, so a buffer of another size must be turned away
  // first.
  if (grey.size() != size_t(width) * height) return out;
  PngSink sink{&out};
  // A failure midway leaves part of a PNG in out; clearing it keeps the promise that empty means
  // failure.
  if (!encode_grey_into(width, height, grey.data(), &sink)) out.clear();
  return out;
}

}  // namespace trimvex_ui
