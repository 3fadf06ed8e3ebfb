// The engine's settings as the page sends and sees them: an object of the library's setting
// names, and the command line that gives the same settings.
#pragma once
#include <string>

#include "frontend/server/json.h"
#include "trimvex/trimvex.h"

namespace trimvex_ui {

// Every setting the page may set, with its value (flags as true/false).
void write_settings(JsonWriter& out, const trimvex::Settings& settings);

// Settings from an object of names and values; a name the page may not set, a value of the wrong
// type or out of range, or a combination the engine refuses gives false and the reason.
bool read_settings(const Json& object, trimvex::Settings& settings, std::string& error);

// "trimvex -lossless -q=80" for the settings.
std::string command_line_of(const trimvex::Settings& settings);

// Settings from a command line as a user would type it (the program's name first is allowed, no
// paths); false with the command line's own reason.
bool settings_of_command_line(const std::string& text, trimvex::Settings& settings, std::string& error);

}  // namespace trimvex_ui
