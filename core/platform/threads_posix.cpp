#include "core/platform/threads.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

void lower_thread_priority(bool background) {
  // On Linux the nice value belongs to the thread (its task id); the idle class too.
  const id_t self = id_t(syscall(SYS_gettid));
  if (background) {
    sched_param param{};
    sched_setscheduler(0, SCHED_IDLE, &param);
  }
  const int wanted = background ? 19 : 10;
  if (getpriority(PRIO_PROCESS, self) < wanted) setpriority(PRIO_PROCESS, self, wanted);
}

void raise_thread_priority() {}

}  // namespace platform
