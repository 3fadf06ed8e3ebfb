// The last step of every pipeline before a result may replace its file: the test hook (when one
// is set), then the check by a decoder independent of the encoder. A result that fails the check
// never leaves the engine; the file keeps its bytes and counts as failed, with the reason.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/engine/engine_result.h"
#include "core/engine/verdict.h"

struct Job;

// The status of a file whose result failed its check.
constexpr uint8_t kCheckFailedStatus = 2;

// Appends the job's carried trailer to the result, runs the job's test hook on it, then the check
// (and, with a trailer, the trailer check). Returns the verdict; on a failure the job is marked
// failed with kCheckFailedStatus.
Verdict check_result(std::vector<uint8_t>& bytes, ImageKind kind, Job& job,
                     const std::function<Verdict(const std::vector<uint8_t>&)>& check);

// check_result, then hands a passing result to out; a failing one leaves out keeping its input
// with the reason as its error.
void hand_over_checked(std::vector<uint8_t>&& bytes, ImageKind kind, Job& job, EngineResult& out,
                       const std::function<Verdict(const std::vector<uint8_t>&)>& check);
