// Priorities of single threads, so that a program can keep its own answering threads ahead of
// the threads that do its heavy work (a whole process's priority is platform.h's).
#pragma once

namespace platform {

// Lowers the calling thread: below normal, or as far as the system allows in background mode
// (on Windows also its disk and memory priority). Threads it starts afterwards inherit the
// priority on POSIX; on Windows they start at normal priority.
void lower_thread_priority(bool background);

// Raises the calling thread above normal where the system lets a user do so (Windows); POSIX gives
// no user a higher priority than normal, so there it stays as it is.
void raise_thread_priority();

}  // namespace platform
