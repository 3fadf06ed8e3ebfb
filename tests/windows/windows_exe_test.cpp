// trimvex.exe, the Windows build, run under Wine on copies of real files and held against this
// build's own binary: exit codes, the identification switch, preview files, names in several
// scripts, long paths, standard streams, lists of names, read-only files, and outputs that must be
// byte for byte what the Linux binary writes (the encoder is deterministic). Everything is read
// back and decoded here, on Linux, with libpng and libjpeg.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/stat.h>

#include "core/driver/command_line.h"
#include "support/jpeg_support.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Wine's drive Z: is the Unix root.
std::string windows_path(const std::string& unix_path) {
  std::string out = "Z:" + fs::absolute(unix_path).string();
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

class WindowsExe : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(TRIMVEX_WINDOWS_EXE)) {
      // ./test.sh builds the exe first and asks for it; a plain ctest run without it skips.
      if (std::getenv("TRIMVEX_WINDOWS_REQUIRED")) FAIL() << "missing " << TRIMVEX_WINDOWS_EXE;
      GTEST_SKIP() << "no " << TRIMVEX_WINDOWS_EXE << " (scripts/windows_build.sh makes it)";
    }
  }

  static RunResult exe(const std::vector<std::string>& args, const std::string& stdin_path = "") {
    std::vector<std::string> command{TRIMVEX_WINE_RUN, TRIMVEX_WINDOWS_EXE};
    command.insert(command.end(), args.begin(), args.end());
    return run_program(command, {}, 0, stdin_path);
  }

  // Wine gives a program its own profile's LOCALAPPDATA over the Unix environment; set inside
  // the Windows side, through cmd, it holds. (cmd splits at spaces: the paths here have none.)
  static RunResult exe_with_app_data(const std::string& folder, const std::vector<std::string>& args) {
    std::vector<std::string> command{TRIMVEX_WINE_RUN, "cmd", "/c", "set",
                                     "LOCALAPPDATA=" + windows_path(folder) + "&&", windows_path(TRIMVEX_WINDOWS_EXE)};
    command.insert(command.end(), args.begin(), args.end());
    return run_program(command);
  }
};

const std::string kPng = "png/suite/basn2c08.png";  // shrinks under every mode
const std::string kJpeg = "jpeg/photo/flower.jpg";
const std::string kAnimation = "apng/basic_f20.png";

// Each case in the same words for both binaries: the Windows exe gets Z: paths.
struct ExitCase {
  const char* name;
  std::vector<std::string> args;  // "%png" and friends stand for fresh copies of the corpus files
  int code;
  bool app_data = false;
};

TEST_F(WindowsExe, ExitCodesMatchTheLinuxBinary) {
  const ExitCase cases[] = {
      {"NoArguments", {}, 0},
      {"Help", {"-h", "%png"}, 0},
      {"UnknownSwitch", {"-bogus", "%png"}, 2},
      {"QualityOutOfRange", {"-q=101", "%png"}, 2},
      {"LosslessWithQuality", {"-lossless", "-q=80", "%png"}, 2},
      {"Identification", {kIdentifySwitch, "%png"}, kIdentifyExitCode},
      {"SwitchesWithoutAPath", {"-png-s1"}, 1},
      {"QuietWithoutAPath", {"-quiet"}, 0},
      {"MissingPath", {"%missing"}, 1},
      {"MissingBesideAGoodFile", {"%missing", "%png"}, 1},
      {"GoodFiles", {"%png", "%jpeg"}, 0},
      {"TooSmall", {"%tiny"}, 1},
      {"RefusedCombination", {"-lossless", "-resize=100", "%png"}, 2},
      {"AnimationUnderPreview", {"-preview", "%apng"}, 22, true},
      {"QuietOrOfStatuses", {"-quiet", "%tiny", "%png"}, 1},
      {"CheckWouldShrink", {"-check", "%png"}, 4},
      {"CheckBesideAFileNotHandled", {"-check", "%tiny", "%png"}, 1},
      {"CheckWithAPreviewSwitch", {"-check", "-preview", "%png"}, 2},
      {"PathsAfterDoubleDash", {"--", "%png"}, 0},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir linux_dir, windows_dir;
    auto args_for = [&](const TempDir& dir, bool windows) {
      std::vector<std::string> args;
      for (const std::string& a : c.args) {
        std::string path;
        if (a == "%png") path = copy_corpus_file(kPng, dir.path());
        else if (a == "%jpeg") path = copy_corpus_file(kJpeg, dir.path());
        else if (a == "%apng") path = copy_corpus_file(kAnimation, dir.path());
        else if (a == "%missing") path = dir.file("missing.png");
        else if (a == "%tiny") write_bytes(path = dir.file("tiny.png"), std::vector<uint8_t>(37, 0x89));
        else {
          args.push_back(a);
          continue;
        }
        args.push_back(windows ? windows_path(path) : path);
      }
      return args;
    };
    const std::vector<std::string> linux_args = args_for(linux_dir, false);
    const std::vector<std::string> windows_args = args_for(windows_dir, true);
    fs::create_directory(linux_dir.file("appdata"));
    fs::create_directory(windows_dir.file("appdata"));
    const RunResult linux_run = c.app_data ? run_trimvex(linux_args, {{"LOCALAPPDATA", linux_dir.file("appdata")}})
                                           : run_trimvex(linux_args);
    const RunResult windows_run =
        c.app_data ? exe_with_app_data(windows_dir.file("appdata"), windows_args) : exe(windows_args);
    EXPECT_EQ(linux_run.exit_code, c.code);
    EXPECT_EQ(windows_run.exit_code, c.code) << windows_run.err;
    EXPECT_EQ(windows_run.out, "");
  }
}

// The identification switch ends the run at once, whatever follows, and touches nothing.
TEST_F(WindowsExe, IdentificationSwitch) {
  TempDir dir;
  const std::string png = copy_corpus_file(kPng, dir.path());
  const std::vector<uint8_t> before = read_bytes(png);
  const RunResult r = exe({"-lossless", windows_path(png), kIdentifySwitch, "-bogus"});
  EXPECT_EQ(r.exit_code, kIdentifyExitCode);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_bytes(png), before);
}

struct PreviewCase {
  const char* name;
  std::string file;
  std::string switch_name;
  std::set<std::string> written;
};

// The preview files land in the folder LOCALAPPDATA names (here with a Cyrillic name, which only
// the wide environment carries), under their fixed names; the input stays as it was; and each
// file holds what the Linux binary writes.
TEST_F(WindowsExe, PreviewFilesIntoTheApplicationDataFolder) {
  const PreviewCase cases[] = {
      {"PngPreview", kPng, "-preview", {"temp-result-png.png", "temp-view.png"}},
      {"PngOriginal", kPng, "-preview-original", {"temp-view.png"}},
      // A JPEG of high quality takes the lossy path, which writes the previews (one whose own
      // quality is below the target is transcoded in place instead, as without the switch).
      {"JpegPreview", "jpeg/photo/flower2.jpg", "-preview", {"temp-result-jpg.jpg", "temp-view.png"}},
      {"JpegOriginal", kJpeg, "-preview-original", {"temp-view.png"}},
  };
  for (const PreviewCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string folder = dir.file("\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5");  // "данные"
    const std::string linux_folder = dir.file("linux");
    fs::create_directory(folder);
    fs::create_directory(linux_folder);
    const std::string input = copy_corpus_file(c.file, dir.path());
    const std::vector<uint8_t> before = read_bytes(input);
    const RunResult r = exe_with_app_data(folder, {c.switch_name, windows_path(input)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_bytes(input), before);
    std::set<std::string> written;
    for (const auto& e : fs::directory_iterator(folder)) written.insert(e.path().filename().string());
    EXPECT_EQ(written, c.written);
    Image view;
    ASSERT_TRUE(decode_png_file((fs::path(folder) / "temp-view.png").string(), view));
    EXPECT_GT(view.width, 0u);

    ASSERT_EQ(run_trimvex({c.switch_name, input}, {{"LOCALAPPDATA", linux_folder}}).exit_code, 0);
    for (const std::string& name : c.written)
      EXPECT_EQ(read_bytes((fs::path(folder) / name).string()), read_bytes((fs::path(linux_folder) / name).string())) << name;
  }
}

// A few files of each kind from the benchmark set, at the default settings and lossless: the exe
// writes exactly the bytes the Linux binary writes.
TEST_F(WindowsExe, OutputsAreByteIdenticalWithTheLinuxBinary) {
  const std::vector<std::string> files = {
      "bench/png/adwaita-audio-headset.png", "bench/png/etr-elev.png",         "bench/png/lincity-rocket3.png",
      "bench/png/neverball-switch.png",      "bench/apng/lincity-school-swing.png", "apng/basic_f20.png",
      "jpeg/photo/flower.jpg",               "jpeg/photo/flower2.jpg",          "jpeg/photo/sugarshack.jpg"};
  for (const std::vector<std::string>& switches : {std::vector<std::string>{}, std::vector<std::string>{"-lossless"}}) {
    SCOPED_TRACE(::testing::PrintToString(switches));
    TempDir linux_dir, windows_dir;
    for (const std::string& f : files) {
      copy_corpus_file(f, linux_dir.path());
      copy_corpus_file(f, windows_dir.path());
    }
    std::vector<std::string> linux_args = switches, windows_args = switches;
    linux_args.push_back(linux_dir.path());
    windows_args.push_back(windows_path(windows_dir.path()));
    ASSERT_EQ(run_trimvex(linux_args).exit_code, 0);
    const RunResult r = exe(windows_args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    size_t rewritten = 0;
    for (const std::string& f : files) {
      const std::string name = fs::path(f).filename().string();
      const std::vector<uint8_t> written = read_bytes(windows_dir.file(name));
      EXPECT_EQ(written, read_bytes(linux_dir.file(name))) << name;
      rewritten += written != read_bytes(corpus_path(f));
    }
    EXPECT_GE(rewritten, files.size() - 2) << "most of these files shrink";
  }
}

// The corpus through the exe, lossless: every rewritten still image shows the same pixels through
// libpng or libjpeg, and every output is what the Linux binary writes.
TEST_F(WindowsExe, CorpusRoundTrip) {
  TempDir linux_dir, windows_dir;
  std::vector<std::string> files;
  for (const char* folder : {"png/suite", "jpeg/photo", "jpeg/orientation", "apng"})
    for (const std::string& f : corpus_files(folder)) files.push_back(f);
  // One flat folder: "suite-basn0g01.png" and so on.
  auto flat_name = [](const std::string& f) {
    return fs::path(f).parent_path().filename().string() + "-" + fs::path(f).filename().string();
  };
  for (const std::string& f : files) {
    copy_corpus_file(f, linux_dir.path(), flat_name(f));
    copy_corpus_file(f, windows_dir.path(), flat_name(f));
  }
  const RunResult r = exe({"-lossless", "-process=3", windows_path(windows_dir.path())});
  EXPECT_NE(r.exit_code, 22);  // the suite holds invalid files: 1 or 2, but no attention
  const RunResult l = run_trimvex({"-lossless", "-process=3", linux_dir.path()});
  EXPECT_EQ(r.exit_code, l.exit_code);

  size_t rewritten = 0, checked = 0;
  for (const std::string& f : files) {
    const std::string name = flat_name(f);
    const std::vector<uint8_t> original = read_bytes(corpus_path(f));
    const std::vector<uint8_t> written = read_bytes(windows_dir.file(name));
    EXPECT_EQ(written, read_bytes(linux_dir.file(name))) << f;
    if (written == original) continue;
    ++rewritten;
    EXPECT_LT(written.size(), original.size()) << f;
    if (f.rfind("jpeg/", 0) == 0) {
      Image a, b;
      ASSERT_TRUE(decode_jpeg(original, a)) << f;
      ASSERT_TRUE(decode_jpeg(written, b)) << f;
      EXPECT_EQ(a.width, b.width) << f;
      EXPECT_EQ(a.rgba, b.rgba) << f;
      ++checked;
    } else if (f.rfind("png/", 0) == 0) {
      Image a, b;
      ASSERT_TRUE(decode_png(original, a)) << f;
      ASSERT_TRUE(decode_png(written, b)) << f;
      EXPECT_TRUE(same_visible_pixels(a, b)) << f;
      ++checked;
    }
  }
  EXPECT_GT(rewritten, files.size() / 2);
  EXPECT_GT(checked, 100u);
}

// Names in three scripts, given on the command line and in a list written on Windows (UTF-8,
// lines ending in CR LF), and a path longer than the old 260-character limit: each file is found,
// rewritten, and reported under its own name.
TEST_F(WindowsExe, NamesInThreeScriptsListsAndLongPaths) {
  const std::vector<std::string> names = {"caf\xC3\xA9-d\xC3\xA9j\xC3\xA0.png",  // café-déjà
                                          "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE.jpg",  // фото
                                          "\xE5\x86\x99\xE7\x9C\x9F.png"};         // 写真
  auto corpus_for = [](const std::string& name) { return name.substr(name.size() - 3) == "jpg" ? kJpeg : kPng; };
  for (bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "listed" : "arguments");
    TempDir dir;
    std::vector<std::string> args = {"-json"};
    std::string list;
    for (const std::string& name : names) {
      copy_corpus_file(corpus_for(name), dir.path(), name);
      const std::string arg = windows_path(dir.file(name));
      if (listed) list += arg + "\r\n";
      else args.push_back(arg);
    }
    if (listed) {
      write_bytes(dir.file("list.txt"), std::vector<uint8_t>(list.begin(), list.end()));
      args.push_back("-files-from=" + windows_path(dir.file("list.txt")));
    }
    const RunResult r = exe(args);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const std::string& name : names) {
      EXPECT_LT(read_bytes(dir.file(name)).size(), read_bytes(corpus_path(corpus_for(name))).size()) << name;
      const std::string json_path = windows_path(dir.file(name));
      std::string escaped;
      for (char c : json_path) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
      EXPECT_NE(r.out.find("\"path\":\"" + escaped + "\""), std::string::npos) << name << "\n" << r.out;
    }
  }

  TempDir dir;
  std::string folder = dir.path();
  while (windows_path(folder).size() < 280) folder += "/a-folder-with-a-long-name-" + std::to_string(folder.size());
  fs::create_directories(folder);
  const std::string deep = copy_corpus_file(kPng, folder, names[2]);
  ASSERT_GT(windows_path(deep).size(), 260u);
  const std::vector<uint8_t> before = read_bytes(deep);
  RunResult r = exe({windows_path(deep)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<uint8_t> after = read_bytes(deep);
  EXPECT_LT(after.size(), before.size());
  Image a, b;
  ASSERT_TRUE(decode_png(before, a));
  ASSERT_TRUE(decode_png(after, b));
  // Found again through a walk of the tree from the top.
  copy_corpus_file(kJpeg, folder, names[1]);
  r = exe({"-lossless", windows_path(dir.path())});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_LT(read_bytes((fs::path(folder) / names[1]).string()).size(), read_bytes(corpus_path(kJpeg)).size());
}

// "-": one image in on standard input, the result out on standard output, through pipes. Text
// mode would turn every LF byte into CR LF (and stop reading at a 0x1A byte): the bytes must be
// exactly the Linux binary's.
TEST_F(WindowsExe, StandardStreamsCarryBinaryImages) {
  for (const std::string& f : {kPng, kJpeg}) {
    SCOPED_TRACE(f);
    const RunResult w = exe({"-"}, corpus_path(f));
    const RunResult l = run_trimvex({"-"}, {}, 0, corpus_path(f));
    ASSERT_EQ(w.exit_code, 0) << w.err;
    ASSERT_EQ(l.exit_code, 0);
    EXPECT_EQ(w.out, l.out);
    const std::vector<uint8_t> out(w.out.begin(), w.out.end());
    EXPECT_LT(out.size(), read_bytes(corpus_path(f)).size());
    Image image;
    EXPECT_TRUE(f == kPng ? decode_png(out, image) : decode_jpeg(out, image));
  }
}

// A read-only file (the read-only attribute on Windows, which Wine takes from the Unix mode) is
// not handled and stays as it is.
TEST_F(WindowsExe, ReadOnlyFileIsLeftAlone) {
  TempDir dir;
  const std::string png = copy_corpus_file(kPng, dir.path());
  ASSERT_EQ(chmod(png.c_str(), 0444), 0);
  const std::vector<uint8_t> before = read_bytes(png);
  const RunResult r = exe({"-json", windows_path(png)});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("not writable"), std::string::npos) << r.out;
  EXPECT_EQ(read_bytes(png), before);
}

}  // namespace
