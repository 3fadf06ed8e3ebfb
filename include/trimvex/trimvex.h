// libtrimvex: rewrites PNG, animated PNG and JPEG images with a smaller encoding of the same
// picture. Bytes in, result out; or a file path, which is replaced in place only by a strictly
// smaller file. Every call is independent and may run on any thread at the same time as others;
// the library keeps no state between calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trimvex {

// The command line's switches as plain settings; every default is the command line's default.
struct Settings {
  bool lossless = false;  // "-lossless": lossless processing only (excludes quality)
  int quality = 0;        // "-q=N": 1..100 for the lossy modes; 0 = the engine's default
  int strip = 1;          // metadata: 0 keep all ("-nostrip"), 1 the default policy, 2 drop all ("-strip")
  int png_level = -1;     // "-png-s0".."-png-s4"; -1 = chosen per image
  int jpeg_level = -1;    // "-jpg-s0".."-jpg-s4"; -1 = chosen per image
  int resize = 0;         // "-resize=N": longer side in pixels, 24..4096; 0 = keep the size
  bool srgb = false;      // "-srgb": convert ICC-profiled pixels to sRGB
  bool rotate = false;    // "-rotate": turn JPEGs into their Exif orientation
  bool noalpha = false;   // "-noalpha": treat every image as opaque
  bool png = true;        // false: leave PNG files alone ("-no-png")
  bool jpeg = true;       // "-no-jpeg"
  bool apng = true;       // "-no-apng"
  bool keep_time = false; // "-notime": a replaced file keeps its modification time (files only)
  bool drop_trailing = false;  // "-drop-trailing": drop what follows the image instead of leaving
                               // such a file alone (motion-photo videos are otherwise carried)
  int threads = 1;        // threads one image may use, 1..32; 0 = one per core
};

enum class Kind { unknown, png, apng, jpeg, webp };

struct Result {
  int status = 0;            // the command line's per-file status: 0 success (or left alone), else failed
  bool failed = false;       // counts as a failed file (the command line's exit code 2)
  bool attention = false;    // the front end's attention (the command line's exit code 22)
  bool smaller = false;      // data holds a strictly smaller file of the same picture
  std::vector<uint8_t> data; // the new file when smaller, else empty
  Kind kind = Kind::unknown;
  std::string mode;          // what was done in words, e.g. "png palette 256", "jpeg lossless"
  std::string error;         // the reason in words when the image failed, else empty
  uint64_t bytes_in = 0;
  uint64_t bytes_out = 0;    // bytes_in when nothing smaller was found
};

// Optimises one image held in memory. Bad input never throws: it gets a status and an error.
// Settings out of range, or lossless together with a quality, give status 2.
Result optimise(const uint8_t* data, size_t size, const Settings& settings = Settings());
inline Result optimise(const std::vector<uint8_t>& data, const Settings& settings = Settings()) {
  return optimise(data.data(), data.size(), settings);
}

struct FileResult : Result {
  std::string path;
  bool replaced = false;  // the file now holds the smaller encoding
  double seconds = 0;
};

// Optimises the file in place, exactly as the command line treats one file: only the accepted
// extensions, only writable files, replaced through a new file renamed over it and only by a
// strictly smaller result. dry_run computes everything but writes nothing. data stays empty.
FileResult optimise_file(const std::string& path, const Settings& settings = Settings(), bool dry_run = false);

// Settings from command-line switches (for example {"-lossless", "-q=80"}). Returns -1 when
// they are valid, else the command line's exit code for them (2) with the reason in error.
// Switches that only concern the console ("-quiet", "-process=N") are accepted and ignored.
int settings_from_switches(const std::vector<std::string>& switches, Settings& settings,
                           std::string* error = nullptr);

const char* kind_name(Kind kind);  // "unknown", "png", "apng", "jpeg", "webp"
const char* version();

}  // namespace trimvex
