// The whole per-file path on an arbitrary file: dispatch by sniffed format, the PNG or JPEG path
// at their fastest effort levels, and the in-place replacement. The last input byte also picks a
// few switches, so that lossless, lossy, strip and resize paths all get their share while corpus
// files stay whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/driver/dispatch.h"
#include "core/driver/options.h"
#include "core/platform/file_replace.h"
#include "core/platform/platform.h"

namespace {

bool write_plain(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const platform::TempFile png(platform::temp_dir(), "trimvex-fuzz-dispatch", ".png");
  static const platform::TempFile jpg(platform::temp_dir(), "trimvex-fuzz-dispatch", ".jpg");
  const uint8_t selector = data[size - 1];
  const bool as_jpeg = data[0] == 0xFF;
  const platform::TempFile& file = as_jpeg ? jpg : png;
  if (!file.valid() || !write_plain(file.path(), data, size)) return 0;

  Options options;
  init_options(options, 1);
  options.png_level = 0;
  options.jpg_level = selector & 1 ? 0 : 1;
  options.lossless = (selector >> 1) & 1;
  options.strip = (selector >> 2) % 3;
  if (selector & 0x20) options.resize = 64;
  if (selector & 0x40) options.rotate = 1;
  if (selector & 0x80) options.noalpha = 1;
  options.image_threads = 1;
  if (derive_options(options)) return 0;
  RunFlags flags;
  dispatch_file(file.path(), options, flags);
  return 0;
}
