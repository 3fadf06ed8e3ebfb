// Measuring aid for the lossy JPEG benchmarks (built by the bench scripts, not by CMake):
//   encode <in.png|in.jpg> <out.jpg> [q=90] [chroma=420|444|grey] [huff=0|1] [aq=0|1] [bias=0|1]
//          [trellis=0|1] [lambda=x] [aqs=x]
//   ssim <a> <b>          mean SSIM of the luma of two images (PNG or JPEG)
//   ppm <in> <out.ppm>    any PNG or JPEG to a binary PPM (cjpeg's input)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "core/jpg/jpeg_encoder.h"

namespace {

// Whatever the command, the first image is loaded into packed 8-bit RGB, three bytes a pixel with
// no padding between rows, and the ssim, ppm and encode branches all index or pass on that layout.
// The loader is picked by file name: a name ending in lower-case .png goes to libpng, anything
// else to libjpeg. The exit code is 2 for a bad command line and 1 when loading, the size match or
// encoding fails.
struct Rgb {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> px;
};

bool load_png(const std::string& path, Rgb& img) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The format has to be set between the two read calls: it tells libpng what to convert to, and
  // PNG_IMAGE_SIZE computes the buffer from it.
  image.format = PNG_FORMAT_RGB;
  img.width = image.width;
  img.height = image.height;
  img.px.resize(PNG_IMAGE_SIZE(image));
  // With no background given, libpng composes translucent pixels onto what the buffer already
  // holds; resize zero-filled it, so they end up on black.
  return png_image_finish_read(&image, nullptr, img.px.data(), 0, nullptr) != 0;
}

bool load_jpeg(const std::string& path, Rgb& img) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  // The standard handler exits the process on a fatal decoding error, so a false return from this
  // function means only that the file could not be opened.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  // jpeg_read_header fills in a default output space and jpeg_start_decompress acts on it, so the
  // override belongs between them. The buffer size and row step below rely on the three components
  // it gives.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  img.width = cinfo.output_width;
  img.height = cinfo.output_height;
  img.px.resize(static_cast<size_t>(img.width) * img.height * 3);
  // jpeg_read_scanlines advances output_scanline itself, which both ends the loop and places the
  // next row.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = img.px.data() + static_cast<size_t>(cinfo.output_scanline) * img.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  return true;
}

bool load(const std::string& path, Rgb& img) {
  return path.size() > 4 && path.substr(path.size() - 4) == ".png" ? load_png(path, img) : load_jpeg(path, img);
}

// Reads b with the dimensions of a, so the caller must have checked that they match.
double ssim(const Rgb& a, const Rgb& b) {
  const int w = a.width, h = a.height;
  std::vector<float> ya(static_cast<size_t>(w) * h), yb(ya.size());
  for (size_t i = 0; i < ya.size(); ++i) {
    ya[i] = 0.299f * a.px[3 * i] + 0.587f * a.px[3 * i + 1] + 0.114f * a.px[3 * i + 2];
    yb[i] = 0.299f * b.px[3 * i] + 0.587f * b.px[3 * i + 1] + 0.114f * b.px[3 * i + 2];
  }
  // 11x11 Gaussian window (sigma 1.5), valid positions only.
  float g[11];
  float gs = 0;
  for (int i = 0; i < 11; ++i) gs += g[i] = std::exp(-(i - 5) * (i - 5) / (2 * 1.5f * 1.5f));
  // With weights summing to 1, the products g[i] * g[j] do too, and the variance formula below
  // needs that: a flat area of 100 gives mean 100, mean square 10000 and variance 0.
  for (float& v : g) v /= gs;
  // The usual SSIM constants for 8-bit samples, (0.01 * 255)^2 and (0.03 * 255)^2; they keep the
  // quotient defined where means and variances are zero.
  const double c1 = 6.5025, c2 = 58.5225;
  double sum = 0;
  long count = 0;
  // A 12 x 11 image has two window positions. One with a side under 11 has none, and the function
  // then returns 1.0 without having compared anything.
  for (int y = 0; y + 11 <= h; ++y) {
    for (int x = 0; x + 11 <= w; ++x) {
      double ma = 0, mb = 0, saa = 0, sbb = 0, sab = 0;
      for (int j = 0; j < 11; ++j)
        for (int i = 0; i < 11; ++i) {
          const double wgt = g[i] * g[j];
          const double va = ya[(y + j) * w + x + i], vb = yb[(y + j) * w + x + i];
          ma += wgt * va;
          mb += wgt * vb;
          saa += wgt * va * va;
          sbb += wgt * vb * vb;
          sab += wgt * va * vb;
        }
      const double va = saa - ma * ma, vb = sbb - mb * mb, cov = sab - ma * mb;
      sum += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++count;
    }
  }
  return count ? sum / count : 1.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string cmd = argv[1];
  Rgb a;
  if (!load(argv[2], a)) return 1;
  if (cmd == "ssim") {
    Rgb b;
    if (!load(argv[3], b) || a.width != b.width || a.height != b.height) return 1;
    std::printf("%.5f\n", ssim(a, b));
    return 0;
  }
  if (cmd == "ppm") {
    FILE* f = std::fopen(argv[3], "wb");
    std::fprintf(f, "P6\n%u %u\n255\n", a.width, a.height);
    std::fwrite(a.px.data(), 1, a.px.size(), f);
    std::fclose(f);
    return 0;
  }
  if (cmd != "encode") return 2;
  JpegEncoderParams p;
  JpegEncoderTuning t;
  p.quality = 90;
  // Settings start after the output path. A later one overrides an earlier one with the same key,
  // and an unknown key is passed over silently.
  for (int i = 4; i < argc; ++i) {
    std::string arg = argv[i];
    const size_t eq = arg.find('=');
    const std::string key = arg.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
    if (key == "q") p.quality = std::stof(value);
    // Any value other than 444 or grey selects 420; likewise the switches below are on only for
    // exactly "1".
    if (key == "chroma") p.chroma_mode = value == "444" ? ChromaMode::k444 : value == "grey" ? ChromaMode::kGrey : ChromaMode::k420;
    if (key == "huff") p.optimize_huffman = value == "1";
    if (key == "aq") p.adaptive_quantization = value == "1";
    if (key == "bias") p.adaptive_bias = value == "1";
    if (key == "trellis") p.trellis = value == "1";
    if (key == "lambda") t.lambda = std::stof(value);
    if (key == "aqs") t.aq_strength = std::stof(value);
    if (key == "aqmin") t.aq_min = std::stof(value);
    if (key == "aqmax") t.aq_max = std::stof(value);
    if (key == "gamma") t.distortion_gamma = std::stof(value);
    if (key == "refine") t.chroma_refine_steps = std::stoi(value);
    if (key == "cscale") t.chroma_table_scale = std::stof(value);
    if (key == "flat") t.luma_table_flatten = std::stof(value);
  }
  std::vector<uint8_t> out;
  if (!encode_jpeg(a.px.data(), a.width, a.height, a.width * 3, p, t, out)) return 1;
  FILE* f = std::fopen(argv[3], "wb");
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
  std::printf("%zu\n", out.size());
  return 0;
}
