// trimvex-ui.exe, the Windows build of the front end, started under Wine as a user (or the page's
// browser tests) would: it prints its address, serves its page and its API on loopback to the
// Linux side, optimises a folder of copies, and ends cleanly when the page asks.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testsupport;

extern char** environ;

namespace {

std::string windows_path(const std::string& unix_path) {
  std::string out = "Z:" + fs::absolute(unix_path).string();
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

// The program under Wine, its standard output on a pipe.
struct Running {
  pid_t pid = -1;
  int out = -1;
  ~Running() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
  // The first line it prints, within the seconds given.
  std::string first_line(int seconds) {
    std::string line;
    for (int waited = 0; waited < seconds * 10;) {
      char c;
      const ssize_t n = read(out, &c, 1);
      if (n == 1) {
        if (c == '\n') break;
        if (c != '\r') line += c;
        continue;
      }
      if (n == 0) break;
      usleep(100000);
      ++waited;
    }
    return line;
  }
  int wait_exit() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST(WindowsUiExe, ServesItsPageAndItsCallsUnderWine) {
  if (!fs::exists(TRIMVEX_WINDOWS_UI_EXE)) {
    if (std::getenv("TRIMVEX_WINDOWS_REQUIRED")) FAIL() << "missing " << TRIMVEX_WINDOWS_UI_EXE;
    GTEST_SKIP() << "no " << TRIMVEX_WINDOWS_UI_EXE << " (scripts/windows_build.sh makes it)";
  }
  TempDir files, app_data;
  const std::string png = copy_corpus_file("png/real/tango-icon-address-book-new-128-rsvg-convert.png", files.path());
  const std::vector<uint8_t> original = read_bytes(png);

  Running ui;
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  const std::string folder = windows_path(files.path());
  // Its journal, cache and the note for a second start in a folder of the test's own (Wine gives
  // a program its profile's LOCALAPPDATA unless it is set on the Windows side, through cmd), so
  // that another run under the same Wine prefix is not taken for this one's first start.
  const std::string set_app_data = "LOCALAPPDATA=" + windows_path(app_data.path()) + "&&";
  const std::string exe = windows_path(TRIMVEX_WINDOWS_UI_EXE);
  const char* argv[] = {TRIMVEX_WINE_RUN, "cmd", "/c", "set", set_app_data.c_str(), exe.c_str(), "--no-browser",
                        folder.c_str(), nullptr};
  ASSERT_EQ(posix_spawn(&ui.pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  ui.out = pipe_fds[0];
  fcntl(ui.out, F_SETFL, O_NONBLOCK);

  const std::string line = ui.first_line(120);
  const std::string prefix = "trimvex-ui: http://127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const int port = std::stoi(line.substr(prefix.size()));
  const std::string token = line.substr(line.find("#token=") + 7);
  ASSERT_EQ(token.size(), 64u);

  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
  auto refused = client.Get("/api/state");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);

  const httplib::Headers headers = {{"X-Trimvex-Token", token},
                                    {"Origin", "http://127.0.0.1:" + std::to_string(port)}};
  // The folder's file is optimised into memory and nothing is written.
  bool ready = false;
  for (int i = 0; i < 600 && !ready; ++i) {
    auto rows = client.Get("/api/rows", headers);
    ASSERT_TRUE(rows);
    ready = rows->body.find("\"state\":\"ready\"") != std::string::npos;
    if (!ready) usleep(100000);
  }
  EXPECT_TRUE(ready);
  EXPECT_EQ(read_bytes(png), original);

  auto quit = client.Post("/api/quit", headers, "{}", "application/json");
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->status, 200);
  EXPECT_EQ(ui.wait_exit(), 0);
  EXPECT_EQ(read_bytes(png), original);
  // It kept its state where it was told, and took its note and its cache away at the end.
  EXPECT_TRUE(fs::is_directory(app_data.file("trimvex/journal")));
  EXPECT_FALSE(fs::exists(app_data.file("trimvex/instance.json")));
  EXPECT_TRUE(fs::is_empty(app_data.file("trimvex/cache")));
}

}  // namespace
