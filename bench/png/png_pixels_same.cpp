// Exit 0 when two PNG files decode (with libpng) to the same visible picture: every pixel's
// alpha equal and, where alpha is not zero, its colour equal, all compared at 16 bits per sample
// so that depth reductions and 16-bit files are judged alike. Exit 1 on a difference, 2 when a
// file cannot be read. Used by the frontier bench on every tool's output.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Picture {
  png_uint_32 width = 0, height = 0;
  std::vector<png_uint_16> samples;  // RGBA, 16 bits each
};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

bool read_picture(const char* path, Picture& picture) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  std::vector<png_byte> bytes;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_init_io(png, file.get());
  png_set_benign_errors(png, 1);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_expand_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  png_set_swap(png);  // host order on little-endian machines
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  picture.width = png_get_image_width(png, info);
  picture.height = png_get_image_height(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  bytes.resize(row_bytes * picture.height);
  rows.resize(picture.height);
  for (png_uint_32 y = 0; y < picture.height; ++y) rows[y] = bytes.data() + y * row_bytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  picture.samples.resize(bytes.size() / 2);
  std::memcpy(picture.samples.data(), bytes.data(), picture.samples.size() * 2);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: png_pixels_same A.png B.png\n");
    return 2;
  }
  Picture a, b;
  if (!read_picture(argv[1], a) || !read_picture(argv[2], b)) return 2;
  if (a.width != b.width || a.height != b.height || a.samples.size() != b.samples.size()) return 1;
  for (size_t i = 0; i < a.samples.size(); i += 4) {
    if (a.samples[i + 3] != b.samples[i + 3]) return 1;
    if (a.samples[i + 3] == 0) continue;
    if (std::memcmp(&a.samples[i], &b.samples[i], 3 * sizeof(png_uint_16)) != 0) return 1;
  }
  return 0;
}
