/*
 * Changes only the calling thread's priority; where background mode is refused, as when the thread
 * is already in it, the lowest priority is requested instead.
 */
#include "core/platform/threads.h"

#include <windows.h>

namespace platform {

void lower_thread_priority(bool background) {
  HANDLE self = GetCurrentThread();
  if (background && SetThreadPriority(self, THREAD_MODE_BACKGROUND_BEGIN)) return;
  SetThreadPriority(self, background ? THREAD_PRIORITY_LOWEST : THREAD_PRIORITY_BELOW_NORMAL);
}

void raise_thread_priority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL); }

}  // namespace platform
