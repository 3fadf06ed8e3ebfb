// Command-line switches through the library: each is either taken as the setting it sets on the
// command line, or refused with a reason that names it.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "core/driver/command_line.h"
#include "trimvex/trimvex.h"

namespace {

// Feeds switches to settings_from_switches, which returns -1 when it takes the list and 2 when it
// refuses it, and reads the outcome back through get_setting. Fixed tables cover accepted and
// refused switches, the usage text supplies a further list, and a round trip through
// switches_from_settings checks the opposite direction. The loops build a new Settings on each
// pass, so one switch cannot hide the effect of another. Two tests walk setting_infos instead of
// naming fields, so a setting listed there is compared without a change here.
struct Taken {
  const char* text;
  const char* setting;
  int value;
};

// The table holds both ends of several ranges, a short form (-l) and switches whose value is not
// the number typed: -process=1 gives threads 1, while -process=2 and -process=4 give 0.
TEST(LibrarySwitches, EachTakenSwitchSetsItsSetting) {
  const Taken cases[] = {
      {"-lossless", "lossless", 1}, {"-l", "lossless", 1},       {"-q=1", "quality", 1},
      {"-q=100", "quality", 100},   {"-resize=24", "resize", 24}, {"-resize=4096", "resize", 4096},
      {"-srgb", "srgb", 1},         {"-rotate", "rotate", 1},     {"-noalpha", "noalpha", 1},
      {"-strip", "strip", 2},       {"-nostrip", "strip", 0},     {"-png-s0", "png_level", 0},
      {"-png-s4", "png_level", 4},  {"-jpg-s0", "jpeg_level", 0}, {"-jpg-s3", "jpeg_level", 3},
      {"-no-png", "png", 0},        {"-no-jpeg", "jpeg", 0},      {"-no-apng", "apng", 0},
      {"-notime", "keep_time", 1},  {"-dry-run", "dry_run", 1},   {"-process=1", "threads", 1},
      {"-process=2", "threads", 0}, {"-process=4", "threads", 0},
      {"-max-memory=64", "max_memory", 64}, {"-timeout=1", "timeout", 1}, {"-timeout=86400", "timeout", 86400},
      {"-check", "check_threshold", 0}, {"-check=99", "check_threshold", 99},
  };
  for (const Taken& c : cases) {
    SCOPED_TRACE(c.text);
    trimvex::Settings settings;
    std::string error;
    std::vector<std::string> keywords;
    ASSERT_EQ(trimvex::settings_from_switches({c.text}, settings, &error, &keywords), -1) << error;
    // No row expects -99, so a value that get_setting failed to fill in cannot pass for a right
    // one.
    int value = -99;
    ASSERT_TRUE(trimvex::get_setting(settings, c.setting, value));
    EXPECT_EQ(value, c.value);
    // The keywords carry the name of the setting, not the switch: "-notime" is listed as
    // "keep_time".
    EXPECT_EQ(keywords, std::vector<std::string>{c.setting});
  }
}

TEST(LibrarySwitches, RefusedSwitchesAreNamedInTheReason) {
  const char* const cases[] = {
      "-q=0",    "-q=101",          "-q=",           "-resize=23",    "-resize=4097", "-process=0",
      "-png-s5", "-quiet",          "-q",            "-v",            "-json",        "-files-from=list.txt",
      "-preview", "-preview-original", "-preview-check", "-trimvex-id", "-help",        "-h",
      "--help",  "--version",       "-bogus",        "-",             "photo.png",
      "-max-memory=63", "-timeout=0", "-timeout=86401", "-check=100", "-check=", "--",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    trimvex::Settings settings;
    // 55 stands for a choice the caller made earlier; a refusal that reset the settings to their
    // defaults would lose it.
    settings.quality = 55;
    std::string error;
    // The good -strip comes first on purpose. If switches were applied as they are read, strip
    // would already be 2 when the bad one is met; it must still be 1.
    EXPECT_EQ(trimvex::settings_from_switches({"-strip", text}, settings, &error), 2);
    // The value switches are named by their stem ("-q=" takes a value from 1 to 100, not "0").
    std::string name = text;
    // Cuts after the equals sign, so "-resize=4097" is looked up as "-resize=". The -files-from=
    // switch is left out of this and must be quoted whole.
    if (name.find('=') != std::string::npos && name.rfind("-files-from=", 0) != 0) name = name.substr(0, name.find('=') + 1);
    EXPECT_NE(error.find(name), std::string::npos) << error;
    EXPECT_EQ(settings.quality, 55) << "a refused list leaves the settings alone";
    EXPECT_EQ(settings.strip, 1);
  }
}

TEST(LibrarySwitches, CombinationsFollowTheCommandLine) {
  trimvex::Settings settings;
  std::string error;
  EXPECT_EQ(trimvex::settings_from_switches({"-lossless", "-q=80"}, settings, &error), 2);
  EXPECT_EQ(error, "-lossless cannot be combined with -q=");

  std::vector<std::string> keywords;
  // -strip and -nostrip set the same setting, which is listed once, at the place of its first
  // switch: strip stands before quality although -nostrip comes after -q=70. -no-webp adds no
  // keyword.
  ASSERT_EQ(trimvex::settings_from_switches({"-strip", "-q=70", "-nostrip", "-no-webp"}, settings, &error, &keywords), -1);
  EXPECT_EQ(settings.strip, 0) << "a later switch wins, as on the command line";
  EXPECT_EQ(settings.quality, 70);
  EXPECT_EQ(keywords, (std::vector<std::string>{"strip", "quality"}));
}

// Every switch the command line's usage text names reaches a row: taken with an effect on the
// settings, or refused by name. "-no-webp" is taken without one: WebP images are always left alone.
TEST(LibrarySwitches, NoSwitchOfTheCommandLineIsSilentlyIgnored) {
  std::istringstream words(usage_text());
  std::string word;
  int seen = 0;
  while (words >> word) {
    while (!word.empty() && (word.back() == ',' || word.back() == '.')) word.pop_back();
    // Keeps words that look like switches: a dash followed by a letter or a second dash. A lone
    // dash or a negative number is passed over. The cast matters because isalpha is undefined for
    // negative char values.
    if (word.size() < 2 || word[0] != '-' || !(word[1] == '-' || std::isalpha(static_cast<unsigned char>(word[1]))))
      continue;
    const size_t eq = word.find('=');
    // Puts a usable value in place of the placeholder: a word such as "-q=N" becomes "-q=50", and
    // one ending in FILE gets a file name. Where 50 is out of range, the refusal branch below
    // handles the word.
    if (eq != std::string::npos) word = word.substr(0, eq + 1) + (word.compare(eq + 1, 4, "FILE") == 0 ? "list.txt" : "50");
    SCOPED_TRACE(word);
    ++seen;
    trimvex::Settings settings;
    std::string error;
    if (trimvex::settings_from_switches({word}, settings, &error) == -1) {
      const trimvex::Settings defaults;
      bool changed = false;
      // Compares with untouched defaults, setting by setting; a single difference is enough to
      // show that the switch did something.
      for (const trimvex::SettingInfo& info : trimvex::setting_infos()) {
        int now = 0, before = 0;
        trimvex::get_setting(settings, info.name, now);
        trimvex::get_setting(defaults, info.name, before);
        changed |= now != before;
      }
      EXPECT_TRUE(changed || word == "-no-webp") << "taken without an effect";
    } else {
      EXPECT_NE(error.find(word.substr(0, word.find('=') == std::string::npos ? word.size() : word.find('=') + 1)),
                std::string::npos)
          << error;
    }
  }
  // An empty or reworded usage text would let the loop pass without testing anything; this floor
  // catches that.
  EXPECT_GT(seen, 25) << "the usage text was not read";
}

}  // namespace

namespace {

// The command line a set of settings is shown as gives those settings back, setting by setting.
TEST(LibrarySwitches, SettingsGiveTheSwitchesThatGiveThemBack) {
  // The first case stays at the defaults. The others keep settings that exclude each other apart,
  // such as lossless and quality, or noalpha and resize, since a refused list could not be read
  // back.
  std::vector<trimvex::Settings> cases(5);
  cases[1].lossless = true;
  cases[1].strip = 0;
  cases[1].png_level = 4;
  cases[1].keep_time = true;
  cases[2].quality = 72;
  cases[2].resize = 1600;
  cases[2].srgb = true;
  cases[2].rotate = true;
  cases[2].strip = 2;
  cases[2].jpeg_level = 0;
  cases[3].noalpha = true;
  cases[3].png = false;
  cases[3].jpeg = false;
  cases[3].apng = false;
  cases[3].drop_trailing = true;
  cases[4].max_memory_mb = 512;
  cases[4].timeout_seconds = 30;
  cases[4].dry_run = true;
  cases[4].check_threshold = 10;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<std::string> switches = trimvex::switches_from_settings(cases[i]);
    // Starts from the defaults, so a setting that switches_from_settings leaves out comes back
    // right only if it had its default value.
    trimvex::Settings back;
    std::string error;
    ASSERT_EQ(trimvex::settings_from_switches(switches, back, &error), -1) << error;
    for (const trimvex::SettingInfo& info : trimvex::setting_infos()) {
      int want = 0, got = 0;
      trimvex::get_setting(cases[i], info.name, want);
      trimvex::get_setting(back, info.name, got);
      EXPECT_EQ(got, want) << info.name;
    }
  }
  // Defaults need no switches, so the command line shown for them is empty.
  EXPECT_TRUE(trimvex::switches_from_settings(trimvex::Settings()).empty());
}

}  // namespace
