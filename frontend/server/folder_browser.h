// The folder browser the page shows, since a browser gives no paths for dropped files: one folder
// at a time, read-only, folders first and then files, each with whether the engine takes it.
#pragma once
#include <string>

#include "frontend/server/json.h"

namespace trimvex_ui {

// Writes the listing of path (the home folder when path is empty) into out: {"path", "parent",
// "roots", "entries"}. False with the reason when there is no such folder or it cannot be read.
bool browse_folder(const std::string& path, JsonWriter& out, std::string& error, bool show_hidden = false);

}  // namespace trimvex_ui
