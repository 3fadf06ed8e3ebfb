// libtrimvex's public calls (include/trimvex/trimvex.h) on top of the engine call and the
// per-file layer; the settings become the same Options record the command line builds.
#include "trimvex/trimvex.h"

#include <algorithm>

#include "core/driver/command_line.h"
#include "core/call/optimise_image.h"
#include "core/engine/options.h"
#include "core/files/optimise_file.h"
#include "core/platform/platform.h"

namespace trimvex {
namespace {

bool in_range(int v, int low, int high) { return v >= low && v <= high; }

// False (with the reason) for settings the command line would refuse.
bool to_options(const Settings& s, Options& o, std::string& error) {
  init_options(o, platform::hardware_threads());
  if (!in_range(s.quality, 0, 100) || !(s.resize == 0 || in_range(s.resize, 24, 4096)) ||
      !in_range(s.png_level, -1, 4) || !in_range(s.jpeg_level, -1, 4) || !in_range(s.strip, 0, 2) ||
      !in_range(s.threads, 0, 32)) {
    error = "a setting is out of range";
    return false;
  }
  o.lossless = s.lossless;
  if (s.quality != 0) {
    o.quality = int16_t(s.quality);
    o.quality_unset = 0;
  }
  o.strip = uint8_t(s.strip);
  if (s.png_level >= 0) o.png_level = uint8_t(s.png_level);
  if (s.jpeg_level >= 0) o.jpg_level = uint8_t(s.jpeg_level);
  o.resize = int16_t(s.resize);
  o.srgb = s.srgb;
  o.rotate = s.rotate;
  o.noalpha = s.noalpha;
  o.png_enabled = s.png;
  o.jpeg_enabled = s.jpeg;
  o.apng_enabled = s.apng;
  o.keep_time = s.keep_time;
  if (derive_options(o)) {
    error = "lossless processing takes no quality";
    return false;
  }
  if (s.threads != 0) o.image_threads = uint8_t(s.threads);
  return true;
}

Kind to_kind(ImageKind kind) {
  switch (kind) {
    case ImageKind::kPng: return Kind::png;
    case ImageKind::kApng: return Kind::apng;
    case ImageKind::kJpeg: return Kind::jpeg;
    case ImageKind::kWebp: return Kind::webp;
    default: return Kind::unknown;
  }
}

void copy_outcome(EngineResult& from, Result& to) {
  to.status = from.status;
  to.failed = from.failure;
  to.attention = from.attention;
  to.kind = to_kind(from.kind);
  to.mode = std::move(from.mode);
  to.error = std::move(from.error);
}

}  // namespace

Result optimise(const uint8_t* data, size_t size, const Settings& settings) {
  Result result;
  result.bytes_in = result.bytes_out = size;
  Options options;
  if (!to_options(settings, options, result.error)) {
    result.status = 2;
    result.failed = true;
    return result;
  }
  const std::vector<uint8_t> input(data, data + size);
  EngineResult engine = optimise_image(input, options);
  if (!engine.keep_input) {
    result.smaller = true;
    result.data = std::move(engine.bytes);
    result.bytes_out = result.data.size();
  }
  copy_outcome(engine, result);
  return result;
}

FileResult optimise_file(const std::string& path, const Settings& settings, bool dry_run) {
  FileResult result;
  result.path = path;
  Options options;
  if (!to_options(settings, options, result.error)) {
    result.status = 2;
    result.failed = true;
    return result;
  }
  FileOutcome outcome = ::optimise_file(path, options, dry_run);
  result.bytes_in = outcome.bytes_in;
  result.bytes_out = outcome.bytes_out;
  result.smaller = outcome.bytes_out < outcome.bytes_in;
  result.replaced = outcome.replaced;
  result.seconds = outcome.seconds;
  copy_outcome(outcome.result, result);
  return result;
}

int settings_from_switches(const std::vector<std::string>& switches, Settings& settings, std::string* error) {
  std::vector<const char*> argv = {"trimvex"};
  for (const std::string& s : switches) argv.push_back(s.c_str());
  CommandLine cl;
  std::string reason;
  int code = parse_command_line(int(argv.size()), argv.data(), platform::hardware_threads(), cl);
  const Options& o = cl.options;
  if (code >= 0) reason = "not a switch of the engine: only image switches are taken here";
  else if (cl.invalid) reason = "a switch value is out of range";
  else if (!cl.path_positions.empty()) reason = "a path among the switches";
  else if (o.preview || o.preview_original || o.preview_check) reason = "the preview switches belong to the front end";
  if (!reason.empty()) {
    if (error) *error = reason;
    return 2;
  }
  Settings s;
  s.lossless = o.lossless;
  s.quality = o.quality_unset ? 0 : o.quality;
  s.strip = o.strip;
  s.png_level = o.png_level == 255 ? -1 : o.png_level;
  s.jpeg_level = o.jpg_level == 255 ? -1 : o.jpg_level;
  s.resize = o.resize;
  s.srgb = o.srgb;
  s.rotate = o.rotate;
  s.noalpha = o.noalpha;
  s.png = o.png_enabled;
  s.jpeg = o.jpeg_enabled;
  s.apng = o.apng_enabled;
  s.keep_time = o.keep_time;
  s.threads = settings.threads;
  Options check;
  if (!to_options(s, check, reason)) {
    if (error) *error = reason;
    return 2;
  }
  settings = s;
  return -1;
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::png: return "png";
    case Kind::apng: return "apng";
    case Kind::jpeg: return "jpeg";
    case Kind::webp: return "webp";
    default: return "unknown";
  }
}

const char* version() { return TRIMVEX_VERSION; }

}  // namespace trimvex
