// The answer of a check on an encoded result: it passed, or the reason it did not, in words the
// per-file status can carry.
#pragma once
#include <string>
#include <utility>

struct Verdict {
  bool ok = false;
  std::string reason;  // empty when ok

  static Verdict pass() { return Verdict{true, {}}; }
  static Verdict fail(std::string why) { return Verdict{false, std::move(why)}; }
};
