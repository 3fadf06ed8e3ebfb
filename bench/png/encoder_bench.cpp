// Prints the default encode's bytes and wall time per deflate back end over a folder of PNG
// files, and the Zopfli thread speed-up. Built and run by encoder_backends.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "libs/png_encoder/backends/deflate_backends.h"
#include "libs/png_encoder/encoder_entries.h"

namespace {

// Decodes the PNG files of a folder once, then encodes the whole set with one deflate back end
// after another and prints bytes, share of the input and wall seconds as a Markdown table.
// encode_all is the one measuring loop: the callback, context and block type passed to it select
// the back end, and it returns the sums. With the zopfli argument two more runs also fill per-file
// lists, from which the closing table compares their wall and CPU times.
struct Picture {
  std::string name;
  size_t file_size = 0;
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// Holds one encode or the sum of a run. When several threads work at once, cpu_seconds can exceed
// seconds.
struct Result {
  size_t bytes = 0;
  double seconds = 0;      // wall
  double cpu_seconds = 0;  // all threads of the process
};

double process_cpu_seconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}

// The context is handed on as a bare pointer, so its target must outlive the call. When per_file
// is given, one entry is appended per picture, in order and even after a failed encode, so its
// indices match those of pictures.
Result encode_all(const std::vector<Picture>& pictures, DeflateCallback cb, const void* context,
                  std::vector<Result>* per_file, unsigned btype = 2) {
  Result total;
  for (const Picture& p : pictures) {
    // A new state per picture keeps whatever one encode leaves in it out of the next.
    EncoderState state;
    state.encoder.zlibsettings.custom_deflate = cb;
    state.encoder.zlibsettings.custom_context = context;
    state.encoder.zlibsettings.btype = btype;
    std::vector<uint8_t> png;
    // The CPU readings enclose the wall readings, so the getrusage calls do not add to the wall
    // time.
    const double c0 = process_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const unsigned err = encode_pixels(png, p.rgba, p.width, p.height, state, PaletteOrderParams{});
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = process_cpu_seconds() - c0;
    if (err) std::fprintf(stderr, "%s: status %u\n", p.name.c_str(), err);
    total.bytes += png.size();
    total.seconds += s;
    total.cpu_seconds += cpu;
    if (per_file) per_file->push_back(Result{png.size(), s, cpu});
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder of PNG files> [zopfli]\n", argv[0]);
    return 2;
  }
  const bool with_zopfli = argc > 2 && std::strcmp(argv[2], "zopfli") == 0;
  std::vector<Picture> pictures;
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::directory_iterator(argv[1]))
    if (e.is_regular_file()) paths.push_back(e.path().string());
  // Directory iteration has no specified order; sorting makes the rows come out alike on each run.
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Picture p;
    p.name = std::filesystem::path(path).filename().string();
    p.file_size = bytes.size();
    EncoderState state;
    // Files that do not decode are dropped before input_bytes is summed, so the percentages
    // compare the same set of files on both sides.
    if (decode_png(p.rgba, bytes, state, p.width, p.height) != 0) continue;
    pictures.push_back(std::move(p));
  }
  size_t input_bytes = 0;
  for (const Picture& p : pictures) input_bytes += p.file_size;
  std::printf("%zu files, %zu bytes as given\n\n", pictures.size(), input_bytes);

  std::printf("| back end | bytes | vs input | seconds |\n|---|---:|---:|---:|\n");
  // Stored blocks: the cost of colour choice, filtering and framing without compression.
  const Result stored = encode_all(pictures, nullptr, nullptr, nullptr, 0);
  std::printf("| stored (btype 0) | %zu | %.1f%% | %.2f |\n", stored.bytes,
              100.0 * static_cast<double>(stored.bytes) / static_cast<double>(input_bytes),
              stored.seconds);
  const unsigned presets[] = {0, 4, 7, 8, 9, 10, 11, 12, 13, 77, 88, 89};
  for (unsigned preset : presets) {
    const Result r = encode_all(pictures, deflate_backend_for_preset(preset), nullptr, nullptr);
    std::printf("| preset %u | %zu | %.1f%% | %.2f |\n", preset, r.bytes,
                100.0 * static_cast<double>(r.bytes) / static_cast<double>(input_bytes), r.seconds);
  }
  if (!with_zopfli) return 0;
  // The two contexts differ in their second byte alone, so the runs compare that one setting. Both
  // arrays live in main until the encodes are done.
  const uint8_t one_thread[4] = {5, 1, 2, 0};
  const uint8_t two_threads[4] = {5, 2, 2, 0};
  std::vector<Result> serial, parallel;
  const Result a = encode_all(pictures, deflate_zopfli, one_thread, &serial);
  const Result b = encode_all(pictures, deflate_zopfli, two_threads, &parallel);
  std::printf("| zopfli (5,1,2) | %zu | %.1f%% | %.2f |\n", a.bytes,
              100.0 * static_cast<double>(a.bytes) / static_cast<double>(input_bytes), a.seconds);
  std::printf("| zopfli (5,2,2) | %zu | %.1f%% | %.2f |\n\n", b.bytes,
              100.0 * static_cast<double>(b.bytes) / static_cast<double>(input_bytes), b.seconds);
  std::printf("| file | pixels | (5,1,2) bytes | wall s | cpu s | (5,2,2) bytes | wall s | cpu s | "
              "wall speed-up |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  // One index serves all three lists, as both runs appended one result per picture.
  for (size_t i = 0; i < pictures.size(); ++i)
    std::printf("| %s | %u | %zu | %.2f | %.2f | %zu | %.2f | %.2f | %.2f |\n",
                pictures[i].name.c_str(), pictures[i].width * pictures[i].height, serial[i].bytes,
                serial[i].seconds, serial[i].cpu_seconds, parallel[i].bytes, parallel[i].seconds,
                parallel[i].cpu_seconds,
                parallel[i].seconds > 0 ? serial[i].seconds / parallel[i].seconds : 0.0);
  // The overall speed-up divides summed times, so slow files weigh more: 10 s and 1 s against 5 s
  // and 1 s give 11 / 6 = 1.83, while the mean of the two ratios would be 1.5.
  std::printf("| total | | %zu | %.2f | %.2f | %zu | %.2f | %.2f | %.2f |\n", a.bytes, a.seconds,
              a.cpu_seconds, b.bytes, b.seconds, b.cpu_seconds,
              b.seconds > 0 ? a.seconds / b.seconds : 0.0);
  return 0;
}
