// What a file holds after its image (after a JPEG's end-of-image marker, after a PNG's IEND
// chunk): nothing, padding, or a payload, and which payload. Phones store motion-photo videos
// there, cameras second pictures and gain maps; a rewrite that keeps only the image would lose
// them and report the loss as a saving.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/engine_result.h"
#include "core/engine/verdict.h"

enum class TrailerKind : uint8_t {
  kNone,           // nothing follows the image, or its end could not be found
  kPadding,        // zero bytes, 0xFF fill and stray end-of-image markers only
  kMotionPhoto,    // the items of an XMP container directory, whose lengths count from the end
  kMicroVideo,     // a video that the XMP micro-video offset locates from the end of the file
  kSamsung,        // a Samsung trailer: records located from its directory at the very end
  kSecondPicture,  // further pictures: a multi-picture index (MPO, HDR gain maps), an appended image
  kUnknown,        // anything else
};

struct TrailingData {
  TrailerKind kind = TrailerKind::kNone;
  size_t image_end = 0;    // offset just past the image (the input's size when nothing follows)
  size_t size = 0;         // the bytes after it
  uint64_t described = 0;  // for the kinds located from the end: the bytes their directory accounts for
  bool video = false;      // the payload is (or holds) a video
  bool gain_map = false;   // the further picture is an HDR gain map
};

// Finds where the image ends and classifies what follows. Only PNG (animations included) and
// JPEG have an end to find; other kinds report kNone.
TrailingData find_trailing_data(ImageKind kind, const uint8_t* data, size_t size);

// The payloads located from the end of the file: a new image in front of them, with the XMP
// that describes them, leaves every offset valid.
bool located_from_end(TrailerKind kind);

// "1.8 MB after its image: a second picture".
std::string trailing_words(const TrailingData& trailing);

// A payload carried unchanged behind a rewritten image.
struct CarriedTrailer {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  TrailingData found;  // what the source said about it
};

// Passes when the new file's image is followed by exactly the carried bytes and the new file
// still describes them as the source did (the same kind, the same lengths from the end).
Verdict verify_carried_trailer(const CarriedTrailer& carried, const std::vector<uint8_t>& file);
