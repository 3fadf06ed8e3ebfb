/*
 * Splits off what follows an image before its kind runs and settles it afterwards. plan_trailer
 * picks one action and fills the step; finish_trailer reads the same step once the result is
 * known. Carried bytes are not copied, so the input must outlive the step.
 */
#include "core/call/trailer_step.h"

#include <utility>

void plan_trailer(ImageKind kind, const std::vector<uint8_t>& input, bool drop_trailing, bool previewing,
                  TrailerStep& step) {
  step = TrailerStep{};
  step.found = find_trailing_data(kind, input.data(), input.size());
  if (step.found.size == 0) return;
  if (previewing) step.action = TrailerAction::kSetAside;
  else if (step.found.kind == TrailerKind::kPadding || drop_trailing) step.action = TrailerAction::kDrop;
  else if (located_from_end(step.found.kind)) step.action = TrailerAction::kCarry;
  else step.action = TrailerAction::kLeaveAlone;
  // Returns before the copy, so image_or yields an empty vector for this action; the caller must
  // stop before processing.
  if (step.action == TrailerAction::kLeaveAlone) return;
  step.image.assign(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(step.found.image_end));
  if (step.action == TrailerAction::kCarry) {
    step.carried.bytes = input.data() + step.found.image_end;
    step.carried.size = step.found.size;
    step.carried.found = step.found;
  }
}

std::string left_alone_words(const TrailerStep& step) { return "holds " + trailing_words(step.found); }

void finish_trailer(TrailerStep& step, EngineResult& result) {
  // A failed result keeps its own words and gets no trailer note.
  if (result.failure) return;
  if (step.action == TrailerAction::kCarry && !result.keep_input) {
    result.mode += ", kept " + trailing_words(step.found);
  } else if (step.action == TrailerAction::kDrop) {
    // The image's own bytes, when the kind found nothing smaller than them.
    if (result.keep_input || result.bytes.size() >= step.image.size()) {
      // Moves the image out; step.image must not be used afterwards.
      result.replace_with(std::move(step.image));
      result.mode = "image unchanged";
    }
    result.mode += ", dropped " + trailing_words(step.found);
    result.dropped_after_image = step.found.size;
  }
}
