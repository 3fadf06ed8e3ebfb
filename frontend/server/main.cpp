// trimvex-ui: serves the front end's page on the loopback interface and opens it in the browser.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/platform/process_control.h"
#include "frontend/server/command_args.h"
#include "frontend/server/http_server.h"
#include "frontend/server/instance_file.h"
#include "frontend/server/instance_handoff.h"
#include "frontend/server/open_browser.h"
#include "frontend/server/session.h"
#include "frontend/server/token.h"
#include "frontend/server/user_folders.h"
#include "trimvex/trimvex.h"

#ifdef _WIN32
#include <windows.h>

#include "core/platform/windows_text.h"
#else
#include <unistd.h>
#endif

namespace {

long process_id() {
#ifdef _WIN32
  return long(GetCurrentProcessId());
#else
  return long(getpid());
#endif
}

// Flushing after each line lets a program that reads the output through a pipe see the address at
// once; otherwise it could sit in the buffer while run() waits for the stop.
void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void print_error(const std::string& line) { std::fputs(("trimvex-ui: " + line + "\n").c_str(), stderr); }

// The user's wish to stop, from the platform's watcher thread.
struct StopRequest {
  // Guards stop, which the watcher's callback and the server's request_stop both set while run()
  // waits on cv.
  std::mutex mutex;
  std::condition_variable cv;
  bool stop = false;
};

// Returns 2 for arguments that do not parse, 1 when start-up fails and 0 otherwise, including when
// another instance took the paths. Everything that can end the run early comes before the note for
// a second start is written, so that note is left only by a process that is already serving.
int run(const std::vector<std::string>& args) {
  using namespace trimvex_ui;
  CommandArgs command;
  std::string error;
  if (!parse_command_args(args, command, error)) {
    print_error(error);
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (command.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command.version) {
    print_line(std::string("trimvex-ui ") + trimvex::version());
    return 0;
  }
  const UserFolders folders = user_folders();
  if (folders.data.empty() || folders.cache.empty()) {
    print_error("no home folder is known (HOME, or LOCALAPPDATA on Windows), so there is nowhere to keep the journal");
    return 1;
  }
  const std::string instance_file = instance_file_path(folders.runtime);

  // A running one takes the paths; a file nothing answers at is stale and is replaced below.
  Instance running;
  if (read_instance(instance_file, running)) {
    std::string message;
    int pages = 0;
    switch (hand_over(running, command.paths, message, pages)) {
      case Handoff::kHandedOver:
        if (!message.empty()) print_line("trimvex-ui: " + message);
        print_line("trimvex-ui: " + instance_address(running));
        // With paths given, a browser is opened only when hand_over left pages at 0; with none
        // given, it is opened whatever the count, since the user asked for nothing but the page.
        if (command.browser && (command.paths.empty() || pages == 0)) open_browser(instance_address(running));
        return 0;
      case Handoff::kRefused: print_error(message); return 1;
      case Handoff::kNone: break;
    }
  }

  const std::string token = new_token();
  if (token.empty()) {
    print_error("the system's random source cannot be read");
    return 1;
  }
  // Declared before the session and the server, so it is destroyed after them: request_stop, which
  // the server is given, holds a reference to it.
  StopRequest stop;
  // Before any other thread starts: the stop signals go to the watcher alone.
  platform::watch_for_stop([&stop] {
    std::lock_guard<std::mutex> lock(stop.mutex);
    stop.stop = true;
    stop.cv.notify_all();
  });

  Session session(folders);
  if (!session.usable(error)) {
    print_error(error);
    return 1;
  }
  auto request_stop = [&stop] {
    std::lock_guard<std::mutex> lock(stop.mutex);
    stop.stop = true;
    stop.cv.notify_all();
  };
  HttpServer server(session, token, request_stop);
  if (!server.bind(command.port, error)) {
    print_error(error);
    return 1;
  }
  server.start();
  Instance self;
  // The port comes from the server after bind(), not from the command line, so the note names the
  // one really in use.
  self.port = server.port();
  self.token = token;
  self.process = process_id();
  // A failure here is only reported: this run can serve without the note, which matters only to a
  // later start.
  if (!write_instance(instance_file, self))
    print_error("the note for a second start could not be written (" + instance_file + ")");
  if (!command.paths.empty()) {
    std::vector<std::pair<std::string, std::string>> errors;
    session.add_paths(command.paths, errors);
    for (const auto& e : errors) print_error(e.first + ": " + e.second);
  }
  print_line("trimvex-ui: " + server.address());
  if (command.browser && !open_browser(server.address()))
    print_error("no browser could be started; open the address above");

  {
    // The flag is tested before the first sleep and after each wake-up, so a stop that came during
    // start-up is not missed and a spurious wake-up does not end the program.
    std::unique_lock<std::mutex> lock(stop.mutex);
    stop.cv.wait(lock, [&] { return stop.stop; });
  }
  server.stop();
  // The note goes before the wait in shut_down, so that a program started meanwhile does not find
  // this one in it.
  remove_instance(instance_file, self);
  if (!session.shut_down(3000)) {
    // Files still under way would hold the exit for as long as they take; their results are
    // not wanted, and nothing of the user's is being written.
    session.drop_cache();
    std::fflush(stdout);
    // _Exit runs no destructors and need not flush streams, which is why the cache is dropped and
    // stdout flushed by hand just above.
    std::_Exit(0);
  }
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args = platform::utf8_arguments(argc, argv);
  // The first argument is the program's own name, which run() does not expect.
  if (!args.empty()) args.erase(args.begin());
  return run(args);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
