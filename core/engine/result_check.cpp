/*
 * Completes an encoded result with its trailer, has it checked, and passes it on only if the
 * verdict is good. A failure marks the job and gives the reason to the output instead of the
 * bytes.
 */
#include "core/engine/result_check.h"

#include <time.h>

#include "core/engine/engine_hooks.h"
#include "core/engine/job.h"
#include "core/engine/trailing_data.h"

namespace {

// CPU time of the calling thread only, so waiting and other threads do not count.
uint64_t thread_cpu_ns() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

}  // namespace

Verdict check_result(std::vector<uint8_t>& bytes, ImageKind kind, Job& job,
                     const std::function<Verdict(const std::vector<uint8_t>&)>& check) {
  const EngineHooks* hooks = job.hooks;
  // A payload located from the end of the file follows the new image byte for byte; the whole
  // file is what gets checked.
  const CarriedTrailer* trailer = job.carried_trailer;
  if (trailer) bytes.insert(bytes.end(), trailer->bytes, trailer->bytes + trailer->size);
  if (hooks && hooks->after_encode) hooks->after_encode(bytes, kind, hooks->context);
  // Read after the hook has run, so the hook's own time stays out of the total.
  const uint64_t start = hooks && hooks->check_cpu_ns ? thread_cpu_ns() : 0;
  Verdict verdict = check(bytes);
  // Runs only after a pass, so the reason of an earlier failure is kept.
  if (verdict.ok && trailer) verdict = verify_carried_trailer(*trailer, bytes);
  if (hooks && hooks->check_cpu_ns) *hooks->check_cpu_ns += thread_cpu_ns() - start;
  if (!verdict.ok) job.failed = kCheckFailedStatus;
  return verdict;
}

void hand_over_checked(std::vector<uint8_t>&& bytes, ImageKind kind, Job& job, EngineResult& out,
                       const std::function<Verdict(const std::vector<uint8_t>&)>& check) {
  Verdict verdict = check_result(bytes, kind, job, check);
  if (verdict.ok) {
    // The bytes already include any trailer, since check_result appends it to this same vector.
    out.replace_with(std::move(bytes));
  } else {
    out.check_failed = true;
    out.error = std::move(verdict.reason);
  }
}
