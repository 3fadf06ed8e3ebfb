// Saved settings under a name, kept in the user's data folder (presets.json), beside a few that
// come with the program; and the front end's own choices that outlive a run (settings.json).
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "frontend/server/json.h"
#include "trimvex/trimvex.h"

namespace trimvex_ui {

struct Preset {
  std::string name;
  trimvex::Settings settings;
  bool builtin = false;
};

class Presets {
 public:
  // Reads folder/presets.json when there is one; a damaged file counts as none (and is kept until
  // the next save replaces it).
  explicit Presets(const std::string& folder);
  std::vector<Preset> all() const;
  // Saves or replaces a preset; false with the reason (a name of the program's own, too long,
  // too many presets, the file cannot be written).
  bool save(const std::string& name, const trimvex::Settings& settings, std::string& error);
  bool remove(const std::string& name, std::string& error);

 private:
  bool write() const;  // under the lock
  std::string file_;
  mutable std::mutex mutex_;
  std::vector<Preset> saved_;
};

void write_presets(JsonWriter& out, const std::vector<Preset>& presets);

// What the front end remembers between runs.
struct RememberedChoices {
  trimvex::Settings settings;
  int files = 0;            // files at once; 0: the default
  int threads = 0;          // threads of one image; 0: the cores shared out over the files
  bool background = true;
  uint64_t journal_limit = uint64_t(2) << 30;
};
RememberedChoices read_choices(const std::string& folder);
bool write_choices(const std::string& folder, const RememberedChoices& choices);

}  // namespace trimvex_ui
