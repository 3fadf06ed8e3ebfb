/*
 * Converts the engine's settings to and from the page's two forms, a JSON object and a command
 * line. The JSON pair goes by the library's setting_infos() table filtered through page_setting(),
 * so writing and reading agree on the names, while the command-line pair leaves the switches to
 * the library. Both readers fill a fresh Settings and assign it to the caller's only after the
 * last test, so a refusal leaves the caller's settings as they were.
 */
#include "frontend/server/settings_json.h"

#include <cstring>
#include <sstream>

namespace trimvex_ui {
namespace {

// Threads per image follow from how many files run at once (the page's concurrency), and nothing
// is ever written without the user's say, so a dry run (or the command line's check, a dry run
// with an exit code) means nothing here.
bool page_setting(const trimvex::SettingInfo& info) {
  return std::strcmp(info.name, "threads") != 0 && std::strcmp(info.name, "dry_run") != 0 &&
         std::strcmp(info.name, "check_threshold") != 0;
}

}  // namespace

void write_settings(JsonWriter& out, const trimvex::Settings& settings) {
  out.begin_object();
  for (const trimvex::SettingInfo& info : trimvex::setting_infos()) {
    if (!page_setting(info)) continue;
    int value = 0;
    trimvex::get_setting(settings, info.name, value);
    out.key(info.name);
    if (info.flag) out.value(value != 0);
    else out.value(value);
  }
  out.end_object();
}

bool read_settings(const Json& object, trimvex::Settings& settings, std::string& error) {
  if (!object.is_object()) {
    error = "settings must be an object";
    return false;
  }
  // Starts from the defaults, not from the caller's values, so a name the object leaves out goes
  // back to its default.
  trimvex::Settings s;
  for (const auto& member : object.members()) {
    const trimvex::SettingInfo* info = nullptr;
    for (const trimvex::SettingInfo& i : trimvex::setting_infos())
      if (member.first == i.name) info = &i;
    if (!info || !page_setting(*info)) {
      error = "there is no setting \"" + member.first + "\"";
      return false;
    }
    int64_t value = 0;
    if (info->flag) {
      if (!member.second.is_bool()) {
        error = member.first + " must be true or false";
        return false;
      }
      value = member.second.as_bool() ? 1 : 0;
    } else if (!member.second.as_integer(-1000000, 1 << 30, value)) {
      error = member.first + " must be a whole number";
      return false;
    }
    trimvex::set_setting(s, info->name, int(value));
  }
  // Checked once all members are in, so their order in the object cannot matter to a rule about
  // combinations.
  error = trimvex::check_settings(s, true);
  if (!error.empty()) return false;
  settings = s;
  return true;
}

std::string command_line_of(const trimvex::Settings& settings) {
  std::string line = "trimvex";
  for (const std::string& sw : trimvex::switches_from_settings(settings)) line += " " + sw;
  return line;
}

bool settings_of_command_line(const std::string& text, trimvex::Settings& settings, std::string& error) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  // Drops a leading program name, also one with a path: "/usr/bin/trimvex" has 16 characters and
  // rfind gives 8, which is 16 - 8. The size test must come first: for a seven-character word
  // size() - 8 would wrap to npos, equal a failed rfind, and drop a real switch.
  if (!words.empty() && (words[0] == "trimvex" || words[0] == "trimvex.exe" ||
                         (words[0].size() > 8 && (words[0].rfind("/trimvex") == words[0].size() - 8))))
    words.erase(words.begin());
  trimvex::Settings s;
  if (trimvex::settings_from_switches(words, s, &error) != -1) return false;
  // These are the settings page_setting() hides. One thread and a negative check_threshold count
  // as not given, so a line that leaves them there passes.
  if (s.dry_run || s.check_threshold >= 0 || s.threads != 1) {
    error = s.dry_run                  ? "-dry-run: nothing is written here until you apply anyway"
            : s.check_threshold >= 0 ? "-check: the table shows what each file would lose; nothing is written until you apply"
                                     : "-process= is set by how many files run at once";
    return false;
  }
  settings = s;
  return true;
}

}  // namespace trimvex_ui
