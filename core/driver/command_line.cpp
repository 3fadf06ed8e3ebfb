#include "core/driver/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// atoi semantics; the range test is made on the whole value, anything out of range becomes -1.
int16_t parse_value(const char* text, long low, long high, bool& invalid) {
  long v = std::strtol(text, nullptr, 10);  // like atoi, but defined for huge values
  if (v < low || v > high) {
    invalid = true;
    return -1;
  }
  return static_cast<int16_t>(v);
}

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

}  // namespace

const char* usage_text() {
  return "Usage: trimvex [switches] files or folders...\n"
         "Rewrites PNG, animated PNG and JPEG files in place when a smaller encoding is found.\n"
         "\n"
         "  -lossless, -l        lossless processing only\n"
         "  -q=N                 quality of the lossy modes, 1..100 (default 90)\n"
         "  -resize=N            shrink so that the longer side is N pixels, 24..4096\n"
         "  -srgb                convert pixels with an ICC profile to sRGB\n"
         "  -rotate              turn JPEGs into their Exif orientation\n"
         "  -noalpha             treat every image as opaque\n"
         "  -strip / -nostrip    drop all metadata / keep all metadata\n"
         "  -png-s0 .. -png-s4   PNG effort level\n"
         "  -jpg-s0 .. -jpg-s4   JPEG effort level\n"
         "  -process=N           0 background .. 4 all cores (default 4)\n"
         "  -notime              keep the modification time of rewritten files\n"
         "  -no-png, -no-jpeg, -no-apng, -no-webp   leave that kind of file alone\n"
         "  -preview, -preview-original, -preview-check   front-end previews\n"
         "  -quiet, -q           exit code is the OR of the per-file statuses\n"
         "  --help, --version\n"
         "\n"
         "Exit codes: 0 success; 1 a path or file was not handled, or no path was given;\n"
         "2 bad command line, or a file failed or was refused; 22 a file needs attention.\n";
}

int parse_command_line(int argc, const char* const* argv, unsigned hardware_threads, CommandLine& out) {
  init_options(out.options, hardware_threads);
  out.path_positions.clear();
  out.invalid = false;
  Options& o = out.options;

  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] != '-') {
      out.path_positions.push_back(i);
      continue;
    }
    if (!std::strcmp(a, "-preview")) o.preview = 1;
    else if (!std::strcmp(a, "-preview-original")) o.preview_original = 1;
    else if (!std::strcmp(a, "-preview-check")) o.preview_check = 1;
    else if (!std::strcmp(a, kIdentifySwitch)) return kIdentifyExitCode;
    else if (starts_with(a, "-png-s") && a[6] >= '0' && a[6] <= '4' && a[7] == '\0') o.png_level = static_cast<uint8_t>(a[6] - '0');
    else if (starts_with(a, "-jpg-s") && a[6] >= '0' && a[6] <= '4' && a[7] == '\0') o.jpg_level = static_cast<uint8_t>(a[6] - '0');
    else if (!std::strcmp(a, "-lossless") || !std::strcmp(a, "-l")) o.lossless = 1;
    else if (starts_with(a, "-q=")) {
      o.quality_unset = 0;
      o.quality = parse_value(a + 3, 1, 100, out.invalid);
    } else if (starts_with(a, "-resize=")) o.resize = parse_value(a + 8, 24, 4096, out.invalid);
    else if (!std::strcmp(a, "-srgb")) o.srgb = 1;
    else if (!std::strcmp(a, "-rotate")) o.rotate = 1;
    else if (!std::strcmp(a, "-strip")) o.strip = 2;
    else if (starts_with(a, "-process=")) {
      int16_t v = parse_value(a + 9, 0, 4, out.invalid);
      o.process_level = static_cast<uint8_t>(v);
    } else if (!std::strcmp(a, "-nostrip")) o.strip = 0;
    else if (!std::strcmp(a, "-noalpha")) o.noalpha = 1;
    else if (!std::strcmp(a, "-notime")) o.keep_time = 1;
    else if (!std::strcmp(a, "-no-png")) o.png_enabled = 0;
    else if (!std::strcmp(a, "-no-jpeg")) o.jpeg_enabled = 0;
    else if (!std::strcmp(a, "-no-apng")) o.apng_enabled = 0;
    else if (!std::strcmp(a, "-no-webp")) o.webp_enabled = 0;
    else if (!std::strcmp(a, "-quiet") || !std::strcmp(a, "-q")) o.console_feedback = 0;
    else if (!std::strcmp(a, "-help") || !std::strcmp(a, "-h")) return 0;
    else if (!std::strcmp(a, "--help")) {
      std::fputs(usage_text(), stdout);
      return 0;
    } else if (!std::strcmp(a, "--version")) {
      std::printf("trimvex %s\n", TRIMVEX_VERSION);
      return 0;
    } else return 2;
  }
  return -1;
}
