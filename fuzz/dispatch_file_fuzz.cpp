// The whole per-file path on an arbitrary file: dispatch by sniffed format, the PNG or JPEG path
// at their fastest effort levels, and the in-place replacement. The last input byte also picks a
// few switches, so that lossless, lossy, strip and resize paths all get their share while corpus
// files stay whole. The byte before it, mixed with the input size so that unmutated corpus files
// spread over all choices too, picks the ICC-to-sRGB conversion, a lossy quality and the
// previews.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/driver/dispatch.h"
#include "core/engine/options.h"
#include "core/platform/file_replace.h"
#include "core/platform/platform.h"

namespace {

bool write_plain(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && written;
}

// Previews land in the application-data folder; a private one under the fuzzer's temporary folder
// keeps them (and the temporary files, which follow it) out of the user's real one.
bool use_private_app_data() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/trimvex-fuzz-appdata-XXXXXX";
  if (!mkdtemp(pattern.data())) return false;
  return setenv("LOCALAPPDATA", pattern.c_str(), 1) == 0;
}

constexpr int16_t kQualities[4] = {1, 40, 75, 100};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!use_private_app_data()) std::abort();
  return 0;
}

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
  const uint8_t extras = static_cast<uint8_t>((size >= 2 ? data[size - 2] : 0) ^ size);
  options.srgb = extras & 1;
  options.preview = (extras >> 1) & 1;
  options.preview_original = (extras >> 2) & 1;
  // A quality with -lossless is a refused combination, so the lossless choice keeps its share.
  if ((extras & 0x08) && !options.lossless) {
    options.quality_unset = 0;
    options.quality = kQualities[(extras >> 4) & 3];
  }
  options.image_threads = 1;
  if (derive_options(options)) return 0;
  RunFlags flags;
  dispatch_file(file.path(), options, flags);
  return 0;
}
