// The engine call's part in what follows an image: the kinds work on the image alone; afterwards
// the payload is carried behind the new image, dropped (and said so), or the file is left alone.
#pragma once
#include <cstdint>
#include <vector>

#include "core/engine/engine_result.h"
#include "core/engine/trailing_data.h"

enum class TrailerAction {
  kNone,        // nothing follows the image
  kLeaveAlone,  // a payload whose offsets would break, or an unknown one: the file stays as it is
  kDrop,        // padding, or any payload under "-drop-trailing"
  kCarry,       // a payload located from the end of the file follows the new image unchanged
  kSetAside,    // a preview run: the kinds see the image alone and no file is replaced
};

struct TrailerStep {
  TrailingData found;
  TrailerAction action = TrailerAction::kNone;
  std::vector<uint8_t> image;  // the input up to the image's end, when something follows it
  CarriedTrailer carried;      // points into the input

  // What the kind works on.
  const std::vector<uint8_t>& image_or(const std::vector<uint8_t>& input) const {
    return action == TrailerAction::kNone ? input : image;
  }
};

// Decides from the input what happens to whatever follows its image.
void plan_trailer(ImageKind kind, const std::vector<uint8_t>& input, bool drop_trailing, bool previewing,
                  TrailerStep& step);

// "holds 1.8 MB after its image: a second picture": the mode of a file left alone.
std::string left_alone_words(const TrailerStep& step);

// After a kind succeeded: a dropped payload goes even when the image itself found nothing
// smaller (the file is then the image's own bytes), and the mode says what was dropped or carried.
void finish_trailer(TrailerStep& step, EngineResult& result);
