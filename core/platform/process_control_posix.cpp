/*
 * Starts child programs with posix_spawnp and turns the stop signals into one callback.
 * watch_for_stop blocks those signals in the calling thread; threads started later inherit the
 * mask, so the signals wait for the watcher's sigwait. start_detached clears that mask for the
 * child, which would otherwise inherit it.
 */
#include "core/platform/process_control.h"

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

bool start_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  // The pointers borrow argv's own strings, so argv must stay unchanged until the spawn returns.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with no signal blocked (this process blocks the stop signals for its watcher).
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without SETSIGMASK the empty mask would be ignored; SETSID puts the child in its own session,
  // away from this terminal's Ctrl+C.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) return false;
  // A launcher such as xdg-open ends soon; reap it so that no zombie stays behind.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

bool open_with_default_handler(const std::string&) { return false; }

void watch_for_stop(std::function<void()> on_stop) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::thread([stop, on_stop = std::move(on_stop)] {
    int signal_number = 0;
    // sigwait returns an error number on failure, so only a zero result leads on to on_stop.
    while (sigwait(&stop, &signal_number) != 0) {
    }
    on_stop();
  }).detach();
}

}  // namespace platform
