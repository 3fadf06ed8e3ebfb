// Command-line switches into library settings. Every switch of the command line has a row: it
// either sets a setting (its value read from the command line's own parse, so values mean
// exactly what they mean there) or is refused with the reason. A switch without a row is refused
// as unknown, so a switch added to the command line is never silently dropped here.
#include <climits>
#include <cstring>

#include "core/driver/command_line.h"
#include "core/library/settings.h"
#include "core/platform/platform.h"

namespace trimvex {
namespace {

constexpr int kRefused = INT_MIN;

struct SwitchRow {
  const char* text;
  bool prefix;                       // matches every switch that starts with text
  const char* setting;               // the setting it sets; null: taken without one, or refused
  int (*value)(const CommandLine&);  // the setting's value after the command line's parse; kRefused refuses
  const char* refusal;               // why the library refuses it
};

const char* const kConsoleOnly = "sets the command line's exit code; each result has its own status";
const char* const kReportOnly = "is the command line's report; each result holds what it would print";
const char* const kFrontEnd = "belongs to the graphical front end";
const char* const kEndsRun = "ends the command line at once; it means nothing here";

const SwitchRow kSwitches[] = {
    {"-lossless", false, "lossless", [](const CommandLine& c) { return int(c.options.lossless); }, nullptr},
    {"-l", false, "lossless", [](const CommandLine& c) { return int(c.options.lossless); }, nullptr},
    {"-q=", true, "quality", [](const CommandLine& c) { return int(c.options.quality); }, nullptr},
    {"-resize=", true, "resize", [](const CommandLine& c) { return int(c.options.resize); }, nullptr},
    {"-srgb", false, "srgb", [](const CommandLine& c) { return int(c.options.srgb); }, nullptr},
    {"-rotate", false, "rotate", [](const CommandLine& c) { return int(c.options.rotate); }, nullptr},
    {"-noalpha", false, "noalpha", [](const CommandLine& c) { return int(c.options.noalpha); }, nullptr},
    {"-strip", false, "strip", [](const CommandLine& c) { return int(c.options.strip); }, nullptr},
    {"-nostrip", false, "strip", [](const CommandLine& c) { return int(c.options.strip); }, nullptr},
    {"-drop-trailing", false, "drop_trailing", [](const CommandLine& c) { return int(c.options.drop_trailing); },
     nullptr},
    {"-png-s", true, "png_level", [](const CommandLine& c) { return int(c.options.png_level); }, nullptr},
    {"-jpg-s", true, "jpeg_level", [](const CommandLine& c) { return int(c.options.jpg_level); }, nullptr},
    {"-no-png", false, "png", [](const CommandLine& c) { return int(c.options.png_enabled); }, nullptr},
    {"-no-jpeg", false, "jpeg", [](const CommandLine& c) { return int(c.options.jpeg_enabled); }, nullptr},
    {"-no-apng", false, "apng", [](const CommandLine& c) { return int(c.options.apng_enabled); }, nullptr},
    // WebP images are always left alone, which is all the switch asks for.
    {"-no-webp", false, nullptr, nullptr, nullptr},
    {"-notime", false, "keep_time", [](const CommandLine& c) { return int(c.options.keep_time); }, nullptr},
    {"-dry-run", false, "dry_run", [](const CommandLine& c) { return int(c.run.dry_run); }, nullptr},
    {"-check", true, "check_threshold", [](const CommandLine& c) { return c.run.check_threshold; }, nullptr},
    // One image's threads: levels 0 and 1 use one, the others every core. Level 0 also lowers
    // the priority of the whole process, which a library call must not do to its caller.
    {"-process=", true, "threads",
     [](const CommandLine& c) { return c.options.process_level == 0 ? kRefused : c.options.process_level == 1 ? 1 : 0; },
     "lowers the priority of the whole calling process, which the library leaves alone (-process=1: one thread)"},
    {"-max-memory=", true, "max_memory", [](const CommandLine& c) { return int(c.options.max_memory_mb); }, nullptr},
    {"-timeout=", true, "timeout", [](const CommandLine& c) { return int(c.options.timeout_seconds); }, nullptr},
    {"-quiet", false, nullptr, nullptr, kConsoleOnly},
    {"-q", false, nullptr, nullptr, kConsoleOnly},
    {"-v", false, nullptr, nullptr, kReportOnly},
    {"-json", false, nullptr, nullptr, kReportOnly},
    {"-files-from=", true, nullptr, nullptr, "lists paths for the command line; hand over each path instead"},
    {"-preview", false, nullptr, nullptr, kFrontEnd},
    {"-preview-original", false, nullptr, nullptr, kFrontEnd},
    {"-preview-check", false, nullptr, nullptr, kFrontEnd},
    {kIdentifySwitch, false, nullptr, nullptr, "identifies the command-line program to a front end"},
    {"-help", false, nullptr, nullptr, kEndsRun},
    {"-h", false, nullptr, nullptr, kEndsRun},
    {"--", false, nullptr, nullptr, "ends the command line's switches; hand over each path instead"},
    {"--help", false, nullptr, nullptr, kEndsRun},
    {"--version", false, nullptr, nullptr, "prints the command line's version; version() gives it"},
};

const SwitchRow* find_switch(const std::string& text) {
  for (const SwitchRow& row : kSwitches) {
    if (row.prefix ? text.compare(0, std::strlen(row.text), row.text) == 0 : text == row.text) return &row;
  }
  return nullptr;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The setting and value of one switch, or false with the reason.
bool read_switch(const std::string& text, const SwitchRow*& row, int& value, std::string& error) {
  if (text.empty() || text[0] != '-') {
    error = "a path among the switches: " + quoted(text);
    return false;
  }
  if (text == "-") {
    error = "\"-\" (standard input) belongs to the command line";
    return false;
  }
  row = find_switch(text);
  if (!row) {
    error = "unknown switch " + quoted(text);
    return false;
  }
  if (row->refusal && !row->value) {
    error = quoted(text) + " " + row->refusal;
    return false;
  }
  CommandLine cl;
  const char* argv[] = {"trimvex", text.c_str()};
  if (parse_command_line(2, argv, platform::hardware_threads(), cl) >= 0) {
    error = "unknown switch " + quoted(text);
    return false;
  }
  if (cl.invalid) {
    error = cl.error;
    return false;
  }
  if (!row->setting) return true;
  value = row->value(cl);
  if (value == kRefused) {
    error = quoted(text) + " " + row->refusal;
    return false;
  }
  return true;
}

}  // namespace

int settings_from_switches(const std::vector<std::string>& switches, Settings& settings, std::string* error,
                           std::vector<std::string>* keywords) {
  Settings s = settings;
  std::vector<std::string> set;
  bool lossless_switch = false, quality_switch = false;
  std::string reason;
  for (const std::string& text : switches) {
    const SwitchRow* row = nullptr;
    int value = 0;
    if (!read_switch(text, row, value, reason)) break;
    if (!row->setting) continue;
    set_setting(s, row->setting, value);
    const std::string name = row->setting;
    lossless_switch |= name == "lossless";
    quality_switch |= name == "quality";
    bool known = false;
    for (const std::string& k : set) known |= k == name;
    if (!known) set.push_back(name);
  }
  if (reason.empty() && lossless_switch && quality_switch) reason = "-lossless cannot be combined with -q=";
  if (reason.empty()) reason = check_settings(s, true);
  if (!reason.empty()) {
    if (error) *error = reason;
    return 2;
  }
  settings = s;
  if (keywords) *keywords = set;
  return -1;
}

std::vector<std::string> switches_from_settings(const Settings& s) {
  std::vector<std::string> out;
  auto flag = [&](bool on, const char* text) {
    if (on) out.push_back(text);
  };
  auto number = [&](bool given, const char* prefix, int value) {
    if (given) out.push_back(prefix + std::to_string(value));
  };
  flag(s.lossless, "-lossless");
  number(s.quality != 0, "-q=", s.quality);
  flag(s.strip == 0, "-nostrip");
  flag(s.strip == 2, "-strip");
  number(s.png_level >= 0, "-png-s", s.png_level);
  number(s.jpeg_level >= 0, "-jpg-s", s.jpeg_level);
  number(s.resize != 0, "-resize=", s.resize);
  flag(s.srgb, "-srgb");
  flag(s.rotate, "-rotate");
  flag(s.noalpha, "-noalpha");
  flag(!s.png, "-no-png");
  flag(!s.jpeg, "-no-jpeg");
  flag(!s.apng, "-no-apng");
  flag(s.keep_time, "-notime");
  flag(s.dry_run, "-dry-run");
  flag(s.drop_trailing, "-drop-trailing");
  number(s.max_memory_mb != 0, "-max-memory=", s.max_memory_mb);
  number(s.timeout_seconds != 0, "-timeout=", s.timeout_seconds);
  number(s.check_threshold >= 0, "-check=", s.check_threshold);
  return out;
}

}  // namespace trimvex
