// Where the front end keeps what outlives a run (the journal, presets, its settings), what it
// holds only while it runs (results not yet applied), and the note that tells a second start
// where the running one listens.
#pragma once
#include <string>

namespace trimvex_ui {

struct UserFolders {
  std::string data;      // $XDG_DATA_HOME/trimvex (~/.local/share/trimvex); %LOCALAPPDATA%\trimvex
  std::string journal;   // data/journal
  std::string cache;     // $XDG_CACHE_HOME/trimvex/results (~/.cache/...); %LOCALAPPDATA%\trimvex\cache
  std::string runtime;   // $XDG_RUNTIME_DIR/trimvex-ui, else the data folder; on Windows the data folder
};

// From the environment; a folder that cannot be told (no home, no LOCALAPPDATA) is empty.
UserFolders user_folders();

// The same layout under one folder (tests, and a portable setting).
UserFolders folders_under(const std::string& root);

}  // namespace trimvex_ui
