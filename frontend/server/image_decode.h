// Decodes the images the page compares, with libpng and libjpeg themselves (never with the
// engine's own decoder, whose results are what is being checked). Animations are played as a
// browser plays them: every frame's data decoded by libpng as a picture of its own, then
// composed onto the canvas by its blend and dispose rules. Inputs may be anything: sizes, frame
// counts and the pixels decoded are bounded.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trimvex_ui {

// Four samples a pixel (R, G, B, A; a grey image has R = G = B; a CMYK JPEG keeps its four inks),
// at 8 bits, or at 16 bits (most significant byte first) when the file has 16-bit samples.
struct Picture {
  uint32_t width = 0, height = 0;
  int depth = 8;
  bool cmyk = false;
  std::vector<uint8_t> samples;

  // Sample c of pixel i on the 16-bit scale.
  uint32_t sample16(size_t i, int c) const {
    const size_t at = i * 4 + size_t(c);
    return depth == 16 ? (uint32_t(samples[at * 2]) << 8 | samples[at * 2 + 1]) : uint32_t(samples[at]) * 257u;
  }
};

struct FrameInfo {
  double delay_ms = 0;
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

// Largest picture decoded (pixels of one canvas), and the most pixels decoded over all frames.
constexpr uint64_t kLargestPicture = uint64_t(1) << 27;
constexpr uint64_t kMostDecodedPixels = uint64_t(1) << 30;

// Plays a file frame by frame: a still PNG or a JPEG is one frame.
class FramePlayer {
 public:
  // False with the reason when the file is not a PNG or JPEG that can be decoded within bounds.
  bool open(const std::vector<uint8_t>& file, std::string& error);
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  size_t frame_count() const { return animated_ ? controls_.size() : 1; }
  bool animated() const { return animated_; }
  // Timing and place of every frame (a still picture: one frame, delay 0).
  std::vector<FrameInfo> frames() const;
  // The canvas as frame `index` (from 0, in order) shows it; frames are played in order, so asking
  // for an earlier frame than the last starts over. False with the reason on a damaged frame.
  bool frame(size_t index, const Picture*& canvas, std::string& error);

 private:
  struct Control {
    uint32_t x, y, width, height;
    double delay_ms;
    uint8_t dispose, blend;
    std::vector<uint8_t> data;  // the frame's compressed image data
  };
  bool compose(size_t index, std::string& error);

  const std::vector<uint8_t>* file_ = nullptr;
  uint32_t width_ = 0, height_ = 0;
  bool animated_ = false;
  bool jpeg_ = false;
  std::vector<uint8_t> ihdr_;        // the file's IHDR data
  std::vector<uint8_t> shared_;      // chunks every frame needs (PLTE, tRNS, ...), whole
  std::vector<Control> controls_;
  Picture canvas_;
  Picture shown_;                    // the canvas as the last frame showed it
  Picture saved_;                    // what a "previous" dispose returns to
  size_t next_ = 0;                  // the next frame to compose
  uint64_t decoded_pixels_ = 0;
};

// A still picture from a PNG or JPEG (an animation's default image for an APNG).
bool decode_picture(const std::vector<uint8_t>& file, Picture& out, std::string& error);

// A grey PNG (8-bit) of the given pixels, or empty when it cannot be made.
std::vector<uint8_t> encode_grey_png(uint32_t width, uint32_t height, const std::vector<uint8_t>& grey);

}  // namespace trimvex_ui
