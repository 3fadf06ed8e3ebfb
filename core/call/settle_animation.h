// The road of a PNG whose chunk scan found animation chunks. The still-PNG pipeline stops after
// its scan on such a file; the engine call decides here what happens next.
#pragma once
#include <cstdint>
#include <vector>

#include "core/call/image_processors.h"

struct Job;
struct EngineResult;

enum class AnimationRoute {
  kRefused,   // the chunks break the format's ordering rules: players disagree on such files
  kStill,     // one frame that is its own default image: it shows exactly what the still image shows
  kAnimated,  // a real animation, for the animated-PNG path
};

AnimationRoute animation_route(const std::vector<uint8_t>& input, const Job& job);

// Refuses a broken animation, runs a single-frame one through the still pipeline without its
// animation chunks, and hands the rest to the animated-PNG path (one animation at a time across
// all workers). Animated files get no preview: a preview switch asks for the front end's attention
// instead. "-no-apng" leaves them untouched.
void settle_animation(const std::vector<uint8_t>& input, Job& job, EngineResult& out, ImageProcessor still_png);
