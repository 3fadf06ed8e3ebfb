/*
 * Reads argv once from left to right, writing processing switches to Options, run switches to
 * RunSwitches and paths as argv indices. Bad values are noted and parsing goes on, while an
 * unknown, help, version or identification switch returns at once. Conflicts between switches are
 * judged after the loop, when the whole line is known, so their order does not matter. A switch
 * given twice mostly just overwrites its field, so the last one wins.
 */
#include "core/driver/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Keeps the first reason only: it is the one a person fixes first.
void mark_invalid(CommandLine& out, const std::string& why) {
  // Must be tested before the flag is set below, since the flag is what tells a first reason from
  // a later one.
  if (!out.invalid) out.error = why;
  out.invalid = true;
}

// atoi semantics; the range test is made on the whole value, anything out of range becomes -1.
int16_t parse_value(const char* name, const char* text, long low, long high, CommandLine& out) {
  // Parsing stops at the first character that is no digit: "85x" gives 85, and text without digits
  // gives 0, which a low bound of 1 or more then rejects.
  long v = std::strtol(text, nullptr, 10);  // like atoi, but defined for huge values
  // Tested before narrowing: 65626 cast to 16 bits would become 90 and pass as a valid quality.
  if (v < low || v > high) {
    mark_invalid(out, std::string(name) + " takes a value from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", not \"" + text + "\"");
    return -1;
  }
  return static_cast<int16_t>(v);
}

// Combinations that cannot mean anything sensible end the run before any file is touched.
void check_run_switches(CommandLine& out) {
  const RunSwitches& r = out.run;
  const Options& o = out.options;
  // A check reads files and writes nothing: not a stream, whose product is the image it writes,
  // nor a preview, whose product is its preview files.
  if (r.check_threshold >= 0) {
    // One message per conflict group is enough, hence the else. A stream run also goes through the
    // next block, but mark_invalid keeps the reason found here.
    if (r.stream) mark_invalid(out, "-check cannot be used with \"-\": a check reads files and writes nothing");
    else if (o.preview || o.preview_original || o.preview_check)
      mark_invalid(out, "-check cannot be used with the preview switches");
  }
  if (r.stream) {
    // A path list counts as a path source even if it would turn out empty; it has not been read at
    // this point.
    if (!out.path_positions.empty() || r.has_files_from)
      mark_invalid(out, "\"-\" (standard input) must be the only path");
    else if (r.json)
      mark_invalid(out, "-json cannot be used with \"-\": standard output carries the image");
    else if (r.dry_run)
      mark_invalid(out, "-dry-run cannot be used with \"-\": there is no file to leave untouched");
    else if (o.preview || o.preview_original || o.preview_check)
      mark_invalid(out, "the preview switches cannot be used with \"-\"");
  }
  // A preview run never replaces a file; its only product is the preview files a dry run withholds.
  if (r.dry_run && (o.preview || o.preview_original || o.preview_check))
    mark_invalid(out, "-dry-run cannot be used with the preview switches");
  // The separate flag tells "-files-from=" with nothing after it from a run without the switch, as
  // files_from is empty in both cases.
  if (r.has_files_from && r.files_from.empty()) mark_invalid(out, "-files-from= needs a file name, or - for standard input");
}

// An argument shorter than the prefix compares unequal at its terminating NUL, so nothing is read
// past its end. After a match, the caller may index the characters behind the prefix.
bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// A whole number from low to high; anything else marks the command line invalid and gives 0.
uint32_t parse_count(const char* name, const char* text, unsigned long low, unsigned long high, CommandLine& out) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 10);
  // The first character must be a digit because strtoul itself accepts leading blanks and signs
  // and would turn "-1" into a huge value. That test also rejects empty text, and the end test
  // rejects "64x". A number too large for the type comes back as the maximum, which lies above
  // every bound used here.
  if (text[0] < '0' || text[0] > '9' || *end != '\0' || v < low || v > high) {
    mark_invalid(out, std::string(name) + " takes a whole number from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", not \"" + text + "\"");
    return 0;
  }
  // The cast loses nothing: the largest bound passed in is 16u << 20, which is 16777216.
  return static_cast<uint32_t>(v);
}

}  // namespace

// The parser does not use this text, so a switch added or changed there has to be changed here by
// hand. The string is a literal and must not be freed.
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
         "  -drop-trailing       drop what a file holds after its image (second pictures,\n"
         "                       videos, unknown data) instead of leaving such files alone\n"
         "  -png-s0 .. -png-s4   PNG effort level\n"
         "  -jpg-s0 .. -jpg-s4   JPEG effort level\n"
         "  -process=N           0 background .. 4 all cores (default 4)\n"
         "  -notime              keep the modification time of rewritten files\n"
         "  -max-memory=MB       memory budget of the run, 64 and up (default: half of physical memory)\n"
         "  -timeout=SECONDS     per file: start no new trial after this, keep the best so far\n"
         "  -no-png, -no-jpeg, -no-apng, -no-webp   leave that kind of file alone\n"
         "  -preview, -preview-original, -preview-check   front-end previews\n"
         "  -quiet, -q           exit code is the OR of the per-file statuses\n"
         "  -v                   a line per file and a summary on standard error\n"
         "  -json                a JSON object per file on standard output\n"
         "  -dry-run             report what a run would save; touch no file\n"
         "  -check, -check=PERCENT\n"
         "                       touch no file; exit code 4 when a file would lose more than\n"
         "                       PERCENT of its size (default: any saving); -v, -json name them\n"
         "  -files-from=FILE     read paths from FILE (one a line, or NUL-separated); - is stdin\n"
         "  -                    as the only path: image from standard input to standard output\n"
         "  --                   every argument after it is a path, even one that begins with -\n"
         "  --help, --version\n"
         "\n"
         "Exit codes: 0 success; 1 a path or file was not handled, or no path was given;\n"
         "2 bad command line, or a file failed or was refused; 4 under -check, a file would\n"
         "shrink (and none failed or was not handled: those codes come first); 22 a file needs\n"
         "attention.\n";
}

int parse_command_line(int argc, const char* const* argv, unsigned hardware_threads, CommandLine& out) {
  // Every field is set afresh, so a CommandLine used before carries nothing over. The defaults
  // must be in place before the loop, which only changes what the switches name.
  init_options(out.options, hardware_threads);
  out.path_positions.clear();
  out.invalid = false;
  out.error.clear();
  out.run = RunSwitches{};
  Options& o = out.options;

  bool paths_only = false;  // after "--"
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // An empty argument does not begin with "-" and therefore counts as a path.
    if (paths_only || a[0] != '-') {
      out.path_positions.push_back(i);
      continue;
    }
    if (a[1] == '\0') {
      // Two "-" would read one standard input twice.
      if (out.run.stream) mark_invalid(out, "\"-\" (standard input) must be the only path");
      out.run.stream = true;
      continue;
    }
    // Names handed over by another program (a hook, find) may begin with "-"; after "--" none of
    // them can act as a switch.
    if (!std::strcmp(a, "--")) {
      paths_only = true;
      continue;
    }
    // Exact names and prefixes ending in "=" cannot be confused, so "-q" and "-q=80" stay apart
    // although their tests stand far from each other. Switches that return from inside this chain
    // skip check_run_switches, and they do so even when an earlier value was already marked
    // invalid.
    if (!std::strcmp(a, "-preview")) o.preview = 1;
    else if (!std::strcmp(a, "-preview-original")) o.preview_original = 1;
    else if (!std::strcmp(a, "-preview-check")) o.preview_check = 1;
    else if (!std::strcmp(a, kIdentifySwitch)) return kIdentifyExitCode;
    else if (starts_with(a, "-png-s") && a[6] >= '0' && a[6] <= '4' && a[7] == '\0') o.png_level = static_cast<uint8_t>(a[6] - '0');
    else if (starts_with(a, "-jpg-s") && a[6] >= '0' && a[6] <= '4' && a[7] == '\0') o.jpg_level = static_cast<uint8_t>(a[6] - '0');
    else if (!std::strcmp(a, "-lossless") || !std::strcmp(a, "-l")) o.lossless = 1;
    else if (starts_with(a, "-q=")) {
      // Records that a quality was given, which the number alone could not show when it equals the
      // default.
      o.quality_unset = 0;
      o.quality = parse_value("-q=", a + 3, 1, 100, out);
    } else if (starts_with(a, "-resize=")) o.resize = parse_value("-resize=", a + 8, 24, 4096, out);
    else if (!std::strcmp(a, "-srgb")) o.srgb = 1;
    else if (!std::strcmp(a, "-rotate")) o.rotate = 1;
    else if (!std::strcmp(a, "-strip")) o.strip = 2;
    else if (starts_with(a, "-process=")) {
      // A rejected value arrives as -1 and is stored as 255 in the unsigned field; the line is
      // marked invalid by then, so the level must not be used.
      int16_t v = parse_value("-process=", a + 9, 0, 4, out);
      o.process_level = static_cast<uint8_t>(v);
    } else if (!std::strcmp(a, "-nostrip")) o.strip = 0;
    else if (!std::strcmp(a, "-drop-trailing")) o.drop_trailing = 1;
    else if (!std::strcmp(a, "-noalpha")) o.noalpha = 1;
    else if (!std::strcmp(a, "-notime")) o.keep_time = 1;
    else if (starts_with(a, "-max-memory=")) o.max_memory_mb = parse_count("-max-memory=", a + 12, 64, 16u << 20, out);
    else if (starts_with(a, "-timeout=")) o.timeout_seconds = parse_count("-timeout=", a + 9, 1, 86400, out);
    else if (!std::strcmp(a, "-no-png")) o.png_enabled = 0;
    else if (!std::strcmp(a, "-no-jpeg")) o.jpeg_enabled = 0;
    else if (!std::strcmp(a, "-no-apng")) o.apng_enabled = 0;
    else if (!std::strcmp(a, "-no-webp")) o.webp_enabled = 0;
    else if (!std::strcmp(a, "-quiet") || !std::strcmp(a, "-q")) o.console_feedback = 0;
    else if (!std::strcmp(a, "-v")) out.run.verbose = true;
    else if (!std::strcmp(a, "-json")) out.run.json = true;
    else if (!std::strcmp(a, "-dry-run")) out.run.dry_run = true;
    else if (!std::strcmp(a, "-check")) out.run.check_threshold = 0;
    else if (starts_with(a, "-check=")) {
      // "-check=0" means the same as "-check". A rejected percentage also gives 0 rather than -1,
      // so the run still counts as a check when the combinations are tested.
      out.run.check_threshold = static_cast<int>(parse_count("-check=", a + 7, 0, kHighestCheckThreshold, out));
    }    else if (starts_with(a, "-files-from=")) {
      out.run.has_files_from = true;
      out.run.files_from = a + 12;
    } else if (!std::strcmp(a, "-help") || !std::strcmp(a, "-h")) return 0;
    else if (!std::strcmp(a, "--help")) {
      std::fputs(usage_text(), stdout);
      return 0;
    } else if (!std::strcmp(a, "--version")) {
      std::printf("trimvex %s\n", TRIMVEX_VERSION);
      return 0;
    } else {
      // Replaces a reason noted earlier, because this switch is what ends the run. The invalid
      // flag is not set here; the return value carries the outcome.
      out.error = std::string("unknown switch \"") + a + "\"";
      return 2;
    }
  }
  // Has to follow the loop: "a.png -" and "- a.png" are both refused only because all paths and
  // switches are known by now.
  check_run_switches(out);
  return -1;
}

bool wants_verbose(int argc, const char* const* argv) {
  // Stops at "--", since a "-v" behind it is a path.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (!std::strcmp(argv[i], "-v")) return true;
  return false;
}
