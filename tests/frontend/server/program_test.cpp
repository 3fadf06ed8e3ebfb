// The trimvex-ui program itself, started as a user starts it (with its folders under a temporary
// home): it prints its address, a second start hands its paths over and ends, a note left by a
// run that is gone is replaced, and SIGTERM ends it cleanly, taking its note and cache away.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frontend/server/instance_file.h"
#include "server_fixture.h"

namespace fs = std::filesystem;
using namespace frontendtest;
using namespace testsupport;

extern char** environ;

namespace {

// The program with HOME and the XDG folders in root, its standard output on a pipe.
class Program {
 public:
  Program(const std::string& root, const std::vector<std::string>& args) {
    std::vector<std::string> env_text = {"HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/data",
                                         "XDG_CACHE_HOME=" + root + "/cache", "XDG_RUNTIME_DIR=" + root + "/run",
                                         "PATH=/usr/bin:/bin"};
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("ASAN_OPTIONS=", 0) == 0 || v.rfind("UBSAN_OPTIONS=", 0) == 0) env_text.push_back(v);
    }
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(&e[0]);
    env.push_back(nullptr);
    std::vector<std::string> argv_text = {TRIMVEX_UI_BINARY, "--no-browser"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  // Everything it prints until it ends, or its first line.
  std::string line() {
    std::string text;
    char c;
    while (read(out_, &c, 1) == 1 && c != '\n') text += c;
    return text;
  }
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void signal(int number) { kill(pid_, number); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

int port_of(const std::string& line) {
  const size_t at = line.find("127.0.0.1:");
  return at == std::string::npos ? 0 : std::stoi(line.substr(at + 10));
}

TEST(Program, SecondStartHandsOverAndTermEndsCleanly) {
  TempDir root, files;
  const std::string png = copy_corpus_file("png/real/tango-icon-address-book-new-32.png", files.path());
  const std::string note = root.path() + "/run/trimvex-ui/instance.json";
  // A note from a run that is gone: nothing answers on its port.
  fs::create_directories(root.path() + "/run/trimvex-ui");
  trimvex_ui::Instance gone{1, std::string(64, 'b'), 1};
  ASSERT_TRUE(trimvex_ui::write_instance(note, gone));

  Program first(root.path(), {});
  const std::string address = first.line();
  ASSERT_EQ(address.rfind("trimvex-ui: http://127.0.0.1:", 0), 0u) << address;
  const int port = port_of(address);
  trimvex_ui::Instance now;
  ASSERT_TRUE(trimvex_ui::read_instance(note, now));
  EXPECT_EQ(now.port, port);  // the stale note was replaced
  EXPECT_EQ(address.substr(address.find("#token=") + 7), now.token);

  Program second(root.path(), {png});
  const std::string handed = second.line();
  EXPECT_NE(handed.find("handed 1 of 1 path to the running trimvex-ui"), std::string::npos) << handed;
  EXPECT_EQ(second.wait(), 0);

  httplib::Client client("127.0.0.1", port);
  const httplib::Headers headers = {{"X-Trimvex-Token", now.token}};
  bool found = false;
  for (int i = 0; i < 600 && !found; ++i) {
    auto rows = client.Get("/api/rows", headers);
    found = rows && rows->body.find("tango-icon-address-book-new-32.png") != std::string::npos;
    if (!found) usleep(50000);
  }
  EXPECT_TRUE(found);

  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(), 0);
  EXPECT_FALSE(fs::exists(note));
  for (const auto& e : fs::directory_iterator(root.path() + "/cache/trimvex/results"))
    ADD_FAILURE() << "left behind: " << e.path();
}

TEST(Program, BadCommandLinesAndHelp) {
  TempDir root;
  Program bad(root.path(), {"--port", "99999"});
  EXPECT_EQ(bad.wait(), 2);
  Program help(root.path(), {"--help"});
  EXPECT_EQ(help.line().rfind("Usage: trimvex-ui", 0), 0u);
  EXPECT_EQ(help.wait(), 0);
}

}  // namespace
#endif
