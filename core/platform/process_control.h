// Starting another program and hearing the user's request to stop, without a shell in between.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Starts the program (found on PATH when the name holds no separator) with exactly these
// arguments, no shell, standard streams to the null device, and does not wait for it. False when
// it could not be started.
bool start_detached(const std::vector<std::string>& argv);

// Opens a URL with the user's default handler (Windows: ShellExecuteW); false where there is no
// such service (POSIX: callers start a program such as xdg-open instead).
bool open_with_default_handler(const std::string& url);

// Calls on_stop once, from a thread of its own, when the user asks the program to stop
// (SIGINT/SIGTERM; Ctrl+C, Ctrl+Break or closing the console on Windows). Must be called before
// any other thread starts (POSIX blocks the signals in every thread so that only the watcher
// takes them).
void watch_for_stop(std::function<void()> on_stop);

}  // namespace platform
