#include <unistd.h>

#include <cstdlib>

#include "core/driver/batch.h"
#include "core/platform/platform.h"

namespace {

constexpr const char* kWaitPolicy = "OMP_WAIT_POLICY";

// The OpenMP runtime reads its wait policy from the environment once, while it is loaded, and
// by default keeps idle team threads spinning for a while after every parallel region: CPU
// time burnt on every short region of every small image. Without a policy from the user, the
// engine restarts itself once with the passive policy, so idle threads sleep at once. The
// variable being set ends the restarts; if the restart fails, the run simply goes on.
void restart_with_passive_wait(char** argv) {
  if (std::getenv(kWaitPolicy) != nullptr) return;
  if (setenv(kWaitPolicy, "passive", 0) != 0) return;
  execv("/proc/self/exe", argv);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0) restart_with_passive_wait(argv);
  return run_trimvex(argc, argv, platform::hardware_threads());
}
