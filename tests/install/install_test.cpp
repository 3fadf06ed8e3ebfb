// The installed program: `cmake --install` into a temporary prefix, the manual page as man(1)
// renders it, and the Debian package that cpack builds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// A code of -1 means there is no exit code to report: the pipe could not be opened, or the shell
// did not end by exiting. Checks that expect 0 therefore fail in those cases too.
struct Shell {
  int code = -1;
  std::string output;
};

// Runs a shell command; output is what it writes to standard output.
Shell shell(const std::string& command) {
  Shell result;
  // popen hands the command to sh, so redirections inside the string work. Standard error is
  // captured just where a command adds 2>&1.
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  // Output is read to its end before pclose, so a command that writes more than the pipe holds
  // cannot block. Appending by count keeps NUL bytes.
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int status = pclose(pipe);
  // pclose returns a wait status, not the exit code itself: on Linux an exit with 3 arrives as
  // 0x0300 and has to be unpacked.
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Single quotes keep spaces and $ literal for the shell. The text must hold no single quote
// itself, since that would end the quoted word.
std::string quote(const std::string& s) { return "'" + s + "'"; }

TEST(Install, PutsBinaryManualAndCompletionUnderThePrefix) {
  TempDir prefix;
  Shell install = shell("cmake --install " + quote(TRIMVEX_BUILD_DIR) + " --prefix " + quote(prefix.path()) + " 2>&1");
  // A fatal check, because the rest of the test runs what was installed here; cmake's own messages
  // are printed when it fails.
  ASSERT_EQ(install.code, 0) << install.output;
  const std::string binary = prefix.file("bin/trimvex");
  EXPECT_TRUE(fs::exists(prefix.file("share/man/man1/trimvex.1")));
  EXPECT_TRUE(fs::exists(prefix.file("share/bash-completion/completions/trimvex")));
  ASSERT_TRUE(fs::exists(binary));

  Shell version = shell(quote(binary) + " --version");
  EXPECT_EQ(version.code, 0);
  // rfind with position 0 can match just at the start, so this is a prefix test.
  EXPECT_EQ(version.output.rfind("trimvex ", 0), 0u);
  TempDir work;
  // The program rewrites the file it is given, so it works on a copy and the corpus stays as it
  // was.
  const std::string png = copy_corpus_file("png/suite/basn2c08.png", work.path());
  const size_t before = read_bytes(png).size();
  Shell run = shell(quote(binary) + " " + quote(png));
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_LT(read_bytes(png).size(), before);

  // The completion script loads in bash and registers itself.
  Shell completion = shell("bash -c " + quote("source " + prefix.file("share/bash-completion/completions/trimvex") +
                                              " && complete -p trimvex"));
  // bash is named because popen's sh may be another shell. The && makes a script that fails to
  // load give a nonzero code, as does complete -p when nothing is registered for the name.
  EXPECT_EQ(completion.code, 0);
  EXPECT_NE(completion.output.find("_trimvex"), std::string::npos);

  // The front end's program, with its page built in, answers as installed.
  const std::string ui = prefix.file("bin/trimvex-ui");
  ASSERT_TRUE(fs::exists(ui));
  Shell ui_version = shell(quote(ui) + " --version");
  EXPECT_EQ(ui_version.code, 0);
  EXPECT_EQ(ui_version.output.rfind("trimvex-ui ", 0), 0u) << ui_version.output;
  EXPECT_TRUE(fs::exists(prefix.file("share/man/man1/trimvex-ui.1")));
  EXPECT_TRUE(fs::exists(prefix.file("share/applications/trimvex-ui.desktop")));
}

TEST(Install, ManualPageRendersWithoutWarnings) {
  const std::string page = std::string(TRIMVEX_SOURCE_DIR) + "/packaging/trimvex.1";
  for (const std::string& each : {page, std::string(TRIMVEX_SOURCE_DIR) + "/packaging/trimvex-ui.1"}) {
    SCOPED_TRACE(each);
    // The order of the redirections matters: standard error goes to the pipe first, then the
    // rendered page is discarded. The other way round, the warnings would be lost as well.
    Shell warnings = shell("MANWIDTH=80 man --warnings -l " + quote(each) + " 2>&1 >/dev/null");
    EXPECT_EQ(warnings.code, 0);
    EXPECT_EQ(warnings.output, "");
    // -z suppresses the formatted page and -ww turns on every warning, so whatever is left in the
    // output is a complaint.
    Shell strict = shell("groff -ww -z -man " + quote(each) + " 2>&1");
    EXPECT_EQ(strict.output, "");
  }
  // The width is fixed so that line breaks don't depend on the terminal. The words below are
  // looked up in trimvex.1 alone.
  Shell rendered = shell("MANWIDTH=80 man -l " + quote(page) + " 2>/dev/null");
  EXPECT_EQ(rendered.code, 0);
  // Every switch and every exit code is described.
  for (const char* word : {"-lossless", "-q=N", "-resize=N", "-srgb", "-rotate", "-noalpha", "-strip", "-nostrip",
                           "-drop-trailing", "-png-s0", "-jpg-s0", "-process=N", "-notime", "-no-png", "-no-jpeg", "-no-apng",
                           "-no-webp", "-preview", "-preview-original", "-preview-check", "-quiet", "-v", "-json",
                           "-dry-run", "-files-from=list", "-trimvex-id", "--help", "--version", "EXIT STATUS",
                           "22", "74", "temp-result-png.png", "temp-result-jpg.jpg", "temp-view.png", "EXAMPLES",
                           "path_base64", "bytes_out"})
    EXPECT_NE(rendered.output.find(word), std::string::npos) << word;
}

TEST(Install, DebianPackageHoldsBinaryAndManualWithLinkedDependencies) {
  TempDir out;
  Shell cpack = shell("cpack -G DEB -B " + quote(out.path()) + " --config " +
                      quote(std::string(TRIMVEX_BUILD_DIR) + "/CPackConfig.cmake") + " 2>&1");
  ASSERT_EQ(cpack.code, 0) << cpack.output;
  std::string deb;
  // The package is found by its extension, so the test need not know the file name that cpack
  // forms. If there is none, deb stays empty and the next check prints cpack's output.
  for (const auto& e : fs::directory_iterator(out.path()))
    if (e.path().extension() == ".deb") deb = e.path().string();
  ASSERT_FALSE(deb.empty()) << cpack.output;
  Shell contents = shell("dpkg-deb -c " + quote(deb));
  EXPECT_EQ(contents.code, 0);
  EXPECT_NE(contents.output.find("./usr/bin/trimvex"), std::string::npos) << contents.output;
  EXPECT_NE(contents.output.find("./usr/share/man/man1/trimvex.1"), std::string::npos) << contents.output;
  EXPECT_NE(contents.output.find("./usr/share/bash-completion/completions/trimvex"), std::string::npos);
  EXPECT_NE(contents.output.find("./usr/bin/trimvex-ui"), std::string::npos) << contents.output;
  EXPECT_NE(contents.output.find("./usr/share/applications/trimvex-ui.desktop"), std::string::npos);
  // Dependencies come from the libraries the binary links, with versions from their shlibs files.
  Shell depends = shell("dpkg-deb -f " + quote(deb) + " Depends");
  // The opening "(>=" shows that a minimum version was recorded, not just the library's name; the
  // checks after it look for names alone.
  EXPECT_NE(depends.output.find("libc6 (>="), std::string::npos) << depends.output;
  EXPECT_NE(depends.output.find("libpng16-16"), std::string::npos) << depends.output;
  EXPECT_NE(depends.output.find("liblcms2-2"), std::string::npos) << depends.output;
  EXPECT_NE(depends.output.find("libcpp-httplib0.11"), std::string::npos) << depends.output;
}

}  // namespace
