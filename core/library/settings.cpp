// The library's settings as a table: one row per field of Settings, with its range and what it
// does. Validation, reading and writing by name (the Python module's keywords) all go through it.
#include "core/library/settings.h"

#include <type_traits>

#include "core/driver/command_line.h"
#include "core/platform/platform.h"

namespace trimvex {
namespace {

// The member pointer is a template argument, so each field gets a plain function of one common
// type, and fields of different types fit in the same table. A bool reads as 0 or 1.
template <auto Field>
int read_field(const Settings& s) {
  return static_cast<int>(s.*Field);
}

template <auto Field>
void write_field(Settings& s, int value) {
  using Type = std::remove_reference_t<decltype(s.*Field)>;
  // The cast checks no range; that is left to check_setting and check_settings.
  s.*Field = static_cast<Type>(value);
}

// unset may lie outside low to high: quality takes 1 to 100 and uses 0 for not given, png_level
// takes 0 to 4 and uses -1. It must equal the field's default in Settings, or untouched settings
// would be validated and, for bytes, the files-only ones refused.
struct SettingRow {
  SettingInfo info;
  int unset;  // the value that leaves the setting at its default (Settings' own default)
  int (*get)(const Settings&);
  void (*set)(Settings&, int);
};

// Expands to two initialisers, which must stay in the order get, set of SettingRow.
#define TRIMVEX_FIELD(name) &read_field<&Settings::name>, &write_field<&Settings::name>

// name, flag, low, high, files only, description; the value meaning "not given"; the field.
const SettingRow kSettings[] = {
    {{"lossless", true, 0, 1, false, "keep every pixel: lossless processing only (not with quality)"}, 0,
     TRIMVEX_FIELD(lossless)},
    {{"quality", false, 1, 100, false,
      "quality of the lossy modes, higher looks better (default 90): a re-encoded JPEG's quality; for a"
      " PNG turned into a palette the most colours it keeps (256 from 80 up, down to 64 below 50)"},
     0, TRIMVEX_FIELD(quality)},
    {{"strip", false, 0, 2, false, "metadata: 0 keep all, 1 the default policy, 2 drop all"}, 1, TRIMVEX_FIELD(strip)},
    {{"png_level", false, 0, 4, false, "PNG effort level, 0 fastest (default: chosen per image)"}, -1,
     TRIMVEX_FIELD(png_level)},
    {{"jpeg_level", false, 0, 4, false, "JPEG effort level, 0 fastest (default: chosen per image)"}, -1,
     TRIMVEX_FIELD(jpeg_level)},
    {{"resize", false, 24, 4096, false, "shrink so that the longer side is this many pixels; never enlarges"}, 0,
     TRIMVEX_FIELD(resize)},
    {{"srgb", true, 0, 1, false, "convert pixels that carry an ICC profile to sRGB"}, 0, TRIMVEX_FIELD(srgb)},
    {{"rotate", true, 0, 1, false, "turn JPEGs into the orientation their Exif data records"}, 0,
     TRIMVEX_FIELD(rotate)},
    {{"noalpha", true, 0, 1, false, "treat every image as opaque"}, 0, TRIMVEX_FIELD(noalpha)},
    {{"png", true, 0, 1, false, "False: leave PNG images alone"}, 1, TRIMVEX_FIELD(png)},
    {{"jpeg", true, 0, 1, false, "False: leave JPEG images alone"}, 1, TRIMVEX_FIELD(jpeg)},
    {{"apng", true, 0, 1, false, "False: leave animated PNG images alone"}, 1, TRIMVEX_FIELD(apng)},
    {{"keep_time", true, 0, 1, true, "a replaced file keeps its modification time"}, 0, TRIMVEX_FIELD(keep_time)},
    {{"dry_run", true, 0, 1, true, "do everything but replace the file"}, 0, TRIMVEX_FIELD(dry_run)},
    {{"drop_trailing", true, 0, 1, false,
      "drop what a file holds after its image (a second picture, a video, unknown data) instead of leaving"
      " such a file alone"},
     0, TRIMVEX_FIELD(drop_trailing)},
    {{"threads", false, 0, 32, false, "threads one image may use; 0: one per core (default 1)"}, 1,
     TRIMVEX_FIELD(threads)},
    {{"max_memory", false, 64, 16 << 20, false,
      "memory budget in MB: an image whose estimated peak is over it is refused (default: half of"
      " physical memory)"},
     0, TRIMVEX_FIELD(max_memory_mb)},
    {{"timeout", false, 1, 86400, false,
      "seconds after which the search starts no new trial and keeps its best result (default: none)"},
     0, TRIMVEX_FIELD(timeout_seconds)},
    {{"check_threshold", false, 0, kHighestCheckThreshold, true,
      "a dry run that only tells: status 4 and over_threshold when the file would lose more than this"
      " percentage of its size (0: any saving at all)"},
     -1, TRIMVEX_FIELD(check_threshold)},
};

#undef TRIMVEX_FIELD

// Names are compared exactly, case included. The pointer refers to the static table, and null
// means that there is no such setting.
const SettingRow* find_row(const std::string& name) {
  for (const SettingRow& row : kSettings)
    if (name == row.info.name) return &row;
  return nullptr;
}

}  // namespace

const std::vector<SettingInfo>& setting_infos() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference. The order is that of the table.
  static const std::vector<SettingInfo> infos = [] {
    std::vector<SettingInfo> out;
    for (const SettingRow& row : kSettings) out.push_back(row.info);
    return out;
  }();
  return infos;
}

bool get_setting(const Settings& settings, const std::string& name, int& value) {
  const SettingRow* row = find_row(name);
  if (!row) return false;
  value = row->get(settings);
  return true;
}

bool set_setting(Settings& settings, const std::string& name, int value) {
  const SettingRow* row = find_row(name);
  if (!row) return false;
  // Any non-zero value turns a flag on: 5 is stored as 1, so a flag set by name always passes the
  // range check. Other values are stored untested, and true is returned even when one is out of
  // range; to_options refuses it later.
  row->set(settings, row->info.flag ? value != 0 : value);
  return true;
}

// An empty string means the value is accepted. The unset value gets no exception here: quality 0
// gives "quality must be from 1 to 100, not 0", although check_settings accepts it as not given.
std::string check_setting(const std::string& name, int value) {
  const SettingRow* row = find_row(name);
  if (!row) return "there is no setting \"" + name + "\"";
  if (value >= row->info.low && value <= row->info.high) return "";
  if (row->info.flag) return name + " is a flag (0 or 1), not " + std::to_string(value);
  return name + " must be from " + std::to_string(row->info.low) + " to " + std::to_string(row->info.high) +
         ", not " + std::to_string(value);
}

std::string check_settings(const Settings& settings, bool for_file) {
  for (const SettingRow& row : kSettings) {
    const int value = row.get(settings);
    // Comes before both tests below, because a default may be out of range (check_threshold -1) or
    // belong to a files-only setting that is simply not in use.
    if (value == row.unset) continue;
    if (!for_file && row.info.files_only)
      return std::string(row.info.name) + " only concerns files: it needs a path, not bytes";
    std::string reason = check_setting(row.info.name, value);
    // The first problem in table order is the one reported, and the rule between two settings is
    // tested only once every row has passed.
    if (!reason.empty()) return reason;
  }
  if (settings.lossless && settings.quality != 0)
    return "lossless and quality exclude each other: lossless processing takes no quality";
  return "";
}

bool to_options(const Settings& s, bool for_file, Options& o, std::string& error) {
  // Nothing is written to the options before the check passes, so a refusal leaves them as the
  // caller had them. dry_run and check_threshold are validated but not copied: the callers handle
  // those themselves. The narrowing casts below rely on the ranges checked here; resize, for
  // example, stops at 4096, which fits int16_t.
  error = check_settings(s, for_file);
  if (!error.empty()) return false;
  // Has to precede the assignments, since fields that are skipped below, such as a level of -1,
  // keep the value this call gave them.
  init_options(o, platform::hardware_threads());
  o.quiet_warnings = 1;  // a caller's standard error is not ours to write
  o.lossless = s.lossless;
  // Quality and its unset mark change together; with 0 both stay as init_options left them.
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
  o.drop_trailing = s.drop_trailing;
  o.max_memory_mb = uint32_t(s.max_memory_mb);
  o.timeout_seconds = uint32_t(s.timeout_seconds);
  // memory_budget has no row in the table, so it is neither range-checked nor reachable by name;
  // it is set on Settings directly.
  o.memory_budget = engine_budget(s.memory_budget);
  derive_options(o);  // the combination it refuses was refused above
  // Applied after derive_options, so an explicit thread count has the last word. 0 leaves
  // image_threads as the steps above set it.
  if (s.threads != 0) o.image_threads = uint8_t(s.threads);
  return true;
}

}  // namespace trimvex
