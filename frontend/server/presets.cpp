/*
 * Keeps two JSON files in the data folder: the named presets and the choices that outlive a run.
 * Presets holds the saved ones in memory, reads them once when it is made, and rewrites the whole
 * file after each change under its mutex, undoing the change in memory if the write fails. The
 * built-in presets are made afresh when needed and never stored. Reading is lenient: an entry or
 * field that does not fit is passed over and the rest is kept.
 */
#include "frontend/server/presets.h"

#include "core/platform/file_replace.h"
#include "core/platform/platform.h"
#include "core/platform/user_files.h"
#include "frontend/server/settings_json.h"

namespace trimvex_ui {
namespace {

// Holds for both ways in: the constructor ignores valid entries past this number, and save()
// refuses a new name once it is reached.
constexpr size_t kMostPresets = 200;
constexpr size_t kLongestName = 80;

std::vector<Preset> builtin_presets() {
  // Whatever is not set here keeps the default of trimvex::Settings, so a change of those defaults
  // changes these presets too.
  std::vector<Preset> out(3);
  out[0].name = "Smaller (may change pixels)";
  out[1].name = "Lossless (every pixel kept)";
  out[1].settings.lossless = true;
  out[2].name = "For the web (1600 px, no metadata)";
  out[2].settings.resize = 1600;
  out[2].settings.strip = 2;
  for (Preset& p : out) p.builtin = true;
  return out;
}

// An empty path, an unreadable file and text that parse_json refuses all give false, and the
// parser's reason is dropped. The default JsonLimits apply, so a file over 1 MiB counts as
// unreadable too.
bool read_json_file(const std::string& file, Json& out) {
  std::vector<uint8_t> bytes;
  if (file.empty() || !platform::read_file(file, bytes)) return false;
  std::string error;
  return parse_json(std::string(bytes.begin(), bytes.end()), out, error);
}

bool valid_name(const std::string& name, std::string& error) {
  // The length is in bytes of UTF-8, not characters: a name of 41 two-byte letters takes 82 bytes
  // and is refused.
  if (name.empty() || name.size() > kLongestName) {
    error = "a preset's name has 1 to " + std::to_string(kLongestName) + " bytes";
    return false;
  }
  // The unsigned type matters: where char is signed, the bytes of non-ASCII letters would be
  // negative, fall below 0x20 and be refused as control characters.
  for (unsigned char c : name)
    if (c < 0x20) {
      error = "a preset's name holds no control characters";
      return false;
    }
  for (const Preset& b : builtin_presets())
    if (b.name == name) {
      error = "\"" + name + "\" is one of the program's own presets";
      return false;
    }
  return true;
}

}  // namespace

// An empty folder gives an empty file_, with which nothing is read and every write() fails. Names
// from the file pass the same valid_name check as those given to save(), so an edited file cannot
// bring in a built-in's name.
Presets::Presets(const std::string& folder) : file_(folder.empty() ? "" : platform::join_path(folder, "presets.json")) {
  Json j;
  if (!read_json_file(file_, j) || !j.is_array()) return;
  for (const Json& item : j.items()) {
    const Json* name = item.find("name");
    const Json* settings = item.find("settings");
    Preset p;
    std::string error;
    if (!name || !name->is_string() || !settings || !valid_name(name->as_string(), error) ||
        !read_settings(*settings, p.settings, error))
      continue;
    p.name = name->as_string();
    if (saved_.size() < kMostPresets) saved_.push_back(std::move(p));
  }
}

std::vector<Preset> Presets::all() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Built-ins come first, then the saved ones in stored order. The result is a copy, so the caller
  // can use it after the lock is released.
  std::vector<Preset> out = builtin_presets();
  out.insert(out.end(), saved_.begin(), saved_.end());
  return out;
}

// Takes no lock itself: save() and remove() call it while holding mutex_, which is not recursive,
// so locking here again would be an error.
bool Presets::write() const {
  if (file_.empty()) return false;
  JsonWriter w;
  w.begin_array();
  for (const Preset& p : saved_) {
    w.begin_object();
    w.key("name").value(p.name);
    w.key("settings");
    write_settings(w, p.settings);
    w.end_object();
  }
  w.end_array();
  return platform::make_private_folder(platform::parent_folder(file_)) && platform::write_private_file(file_, w.text());
}

bool Presets::save(const std::string& name, const trimvex::Settings& settings, std::string& error) {
  if (!valid_name(name, error)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Kept so that a failed write can put the list back, and memory does not show a change that the
  // file lacks.
  std::vector<Preset> before = saved_;
  bool replaced = false;
  for (Preset& p : saved_)
    if (p.name == name) {
      p.settings = settings;
      replaced = true;
    }
  if (!replaced) {
    // The limit is tested only for a new name, so an existing preset can still be replaced when
    // the list is full.
    if (saved_.size() >= kMostPresets) {
      error = "there are " + std::to_string(kMostPresets) + " presets already";
      return false;
    }
    Preset p;
    p.name = name;
    p.settings = settings;
    saved_.push_back(std::move(p));
  }
  if (!write()) {
    saved_ = std::move(before);
    error = "the presets could not be saved in the data folder";
    return false;
  }
  return true;
}

bool Presets::remove(const std::string& name, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Preset> before = saved_;
  const size_t n = saved_.size();
  for (size_t i = 0; i < saved_.size(); ++i)
    if (saved_[i].name == name) saved_.erase(saved_.begin() + long(i));
  // An unchanged size means nothing matched; that also covers the built-in names, which are not in
  // saved_.
  if (saved_.size() == n) {
    error = "there is no saved preset of that name";
    return false;
  }
  if (!write()) {
    saved_ = std::move(before);
    error = "the presets could not be saved in the data folder";
    return false;
  }
  return true;
}

void write_presets(JsonWriter& out, const std::vector<Preset>& presets) {
  out.begin_array();
  for (const Preset& p : presets) {
    out.begin_object();
    out.key("name").value(p.name);
    out.key("builtin").value(p.builtin);
    out.key("settings");
    write_settings(out, p.settings);
    out.key("command_line").value(command_line_of(p.settings));
    out.end_object();
  }
  out.end_array();
}

// Starts from the defaults and replaces each field on its own, so a missing, mistyped or
// out-of-range value costs only that field.
RememberedChoices read_choices(const std::string& folder) {
  RememberedChoices c;
  Json j;
  if (folder.empty() || !read_json_file(platform::join_path(folder, "settings.json"), j) || !j.is_object()) return c;
  std::string error;
  if (const Json* s = j.find("settings")) read_settings(*s, c.settings, error);
  int64_t v = 0;
  // The default 0 is written by write_choices but lies outside 1 to 64 here; it is ignored on
  // reading and c.files stays 0, so the default survives the round trip.
  if (const Json* f = j.find("files"); f && f->as_integer(1, 64, v)) c.files = int(v);
  if (const Json* t = j.find("threads"); t && t->as_integer(0, 64, v)) c.threads = int(v);
  if (const Json* b = j.find("background"); b && b->is_bool()) c.background = b->as_bool();
  // JSON numbers are held as doubles, which represent every whole number up to this bound exactly.
  if (const Json* l = j.find("journal_limit"); l && l->as_integer(0, int64_t(1) << 52, v)) c.journal_limit = uint64_t(v);
  return c;
}

bool write_choices(const std::string& folder, const RememberedChoices& c) {
  if (folder.empty() || !platform::make_private_folder(folder)) return false;
  JsonWriter w;
  w.begin_object();
  w.key("settings");
  write_settings(w, c.settings);
  w.key("files").value(c.files);
  w.key("threads").value(c.threads);
  w.key("background").value(c.background);
  w.key("journal_limit").value(c.journal_limit);
  w.end_object();
  return platform::write_private_file(platform::join_path(folder, "settings.json"), w.text());
}

}  // namespace trimvex_ui
