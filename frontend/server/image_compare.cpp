/*
 * Measures how far a result is from its original, as numbers for the page or as a grey picture.
 * Both ways open the two sides together, which demands equal width and height, and compare samples
 * on the 16-bit scale. The numbers cover the whole animation along a common timeline, while the
 * picture covers one original frame and the result's frame showing at that moment.
 */
#include "frontend/server/image_compare.h"

#include <algorithm>
#include <cmath>

#include "frontend/server/image_decode.h"

namespace trimvex_ui {
namespace {

// The largest change of one sample of pixel i, on the 16-bit scale; 0 when both are invisible.
uint32_t pixel_difference(const Picture& a, const Picture& b, size_t i, double* squares, double* sum) {
  // Returns before the sums are touched, so colours hidden under zero alpha count as no change.
  // CMYK pictures are exempt, as their fourth sample is not an alpha.
  if (!a.cmyk && !b.cmyk && a.sample16(i, 3) == 0 && b.sample16(i, 3) == 0) return 0;
  uint32_t largest = 0;
  for (int c = 0; c < 4; ++c) {
    const uint32_t x = a.sample16(i, c), y = b.sample16(i, c);
    // Subtracts the smaller from the larger, since the unsigned difference would wrap otherwise.
    const uint32_t d = x > y ? x - y : y - x;
    largest = std::max(largest, d);
    if (squares) *squares += double(d) * d;
    if (sum) *sum += d;
  }
  return largest;
}

bool open_both(const std::vector<uint8_t>& original, const std::vector<uint8_t>& result, FramePlayer& a,
               FramePlayer& b, std::string& reason) {
  std::string error;
  if (!a.open(original, error)) {
    reason = "the original: " + error;
    return false;
  }
  if (!b.open(result, error)) {
    reason = "the result: " + error;
    return false;
  }
  if (a.width() != b.width() || a.height() != b.height()) {
    reason = a.width() == b.height() && a.height() == b.width() ? "the result is turned (rotate)"
                                                                 : "the result has another size (resize)";
    return false;
  }
  return true;
}

// The result's frame that shows at the moment original frame `index` starts.
size_t matching_frame(const std::vector<FrameInfo>& a, const std::vector<FrameInfo>& b, size_t index) {
  double start = 0;
  for (size_t i = 0; i < index && i < a.size(); ++i) start += a[i].delay_ms;
  double t = 0;
  for (size_t j = 0; j < b.size(); ++j) {
    // With original delays 100, 100, 100 and result delays 200, 100, index 1 starts at 100 and
    // gives frame 0; index 2 starts at 200, which is no longer below 200, and gives frame 1. The
    // last frame stands for any later time.
    if (start < t + b[j].delay_ms || j + 1 == b.size()) return j;
    t += b[j].delay_ms;
  }
  return 0;
}

}  // namespace

Comparison compare_images(const std::vector<uint8_t>& original, const std::vector<uint8_t>& result) {
  Comparison c;
  FramePlayer a, b;
  if (!open_both(original, result, a, b, c.reason)) return c;
  c.width = a.width();
  c.height = a.height();
  c.frames = uint32_t(a.frame_count());
  c.result_frames = uint32_t(b.frame_count());
  const std::vector<FrameInfo> fa = a.frames(), fb = b.frames();
  // One timeline (a still side shows its one picture the whole time): a segment ends where either side moves to its next frame.
  double squares = 0, sum = 0;
  uint64_t samples = 0;
  uint32_t largest = 0;
  size_t i = 0, j = 0;
  // Relies on an opened player having at least one frame.
  double end_a = fa[0].delay_ms, end_b = fb[0].delay_ms;
  std::string error;
  // With original delays 100, 100 and one result frame of 200, the pairs compared are (0, 0) and
  // (1, 0). A failure on the way returns with comparable not set to true and the reason filled in.
  for (;;) {
    const Picture* pa = nullptr;
    const Picture* pb = nullptr;
    if (!a.frame(i, pa, error) || !b.frame(j, pb, error)) {
      c.reason = error;
      return c;
    }
    if (pa->cmyk != pb->cmyk) {
      c.reason = "one side is CMYK, the other is not";
      return c;
    }
    const size_t pixels = size_t(pa->width) * pa->height;
    for (size_t p = 0; p < pixels; ++p) {
      const uint32_t d = pixel_difference(*pa, *pb, p, &squares, &sum);
      // Counted once per segment, so a pixel that differs in three segments adds three.
      if (d) ++c.changed_pixels;
      largest = std::max(largest, d);
    }
    // Invisible pixels are included here, so they pull the mean and the error down.
    samples += uint64_t(pixels) * 4;
    const bool last_a = i + 1 >= fa.size(), last_b = j + 1 >= fb.size();
    if (last_a && last_b) break;
    // Move the side whose frame ends first (both when they end together).
    if (!last_a && (last_b || end_a <= end_b)) {
      const bool together = !last_b && end_a == end_b;
      ++i;
      end_a += fa[i].delay_ms;
      if (together) {
        ++j;
        end_b += fb[j].delay_ms;
      }
    } else {
      ++j;
      end_b += fb[j].delay_ms;
    }
  }
  c.comparable = true;
  c.equal = c.changed_pixels == 0;
  // Brings 16-bit differences to the 8-bit scale, rounding up so that a small change does not read
  // as none: 1 and 257 give 1, 258 gives 2, 65535 gives 255.
  c.max_difference = (largest + 256) / 257;
  if (largest == 0) c.max_difference = 0;
  c.mean_difference = samples ? sum / double(samples) / 257.0 : 0;
  const double mse = samples ? squares / double(samples) : 0;
  // Equal images have no finite value, so 0 only fills the field here and write_comparison() sends
  // null for it.
  c.psnr = mse > 0 ? 10.0 * std::log10(65535.0 * 65535.0 / mse) : 0;
  return c;
}

void write_comparison(JsonWriter& out, const Comparison& c, bool lossless) {
  out.begin_object();
  out.key("comparable").value(c.comparable);
  out.key("reason");
  if (c.reason.empty()) out.null();
  else out.value(c.reason);
  out.key("equal").value(c.equal);
  out.key("lossless").value(lossless);
  out.key("width").value(c.width);
  out.key("height").value(c.height);
  out.key("frames").value(c.frames);
  out.key("result_frames").value(c.result_frames);
  out.key("max_difference").value(c.max_difference);
  out.key("changed_pixels").value(c.changed_pixels);
  out.key("psnr");
  // Rounds to two decimals: 41.237 becomes 41.24.
  if (c.comparable && !c.equal) out.value(std::round(c.psnr * 100) / 100);
  else out.null();
  out.key("mean_difference").value(c.mean_difference);
  out.end_object();
}

// An empty vector means failure, with the reason in error.
std::vector<uint8_t> difference_png(const std::vector<uint8_t>& original, const std::vector<uint8_t>& result,
                                    size_t frame, std::string& error) {
  FramePlayer a, b;
  if (!open_both(original, result, a, b, error)) return {};
  if (frame >= a.frame_count()) {
    error = "no frame " + std::to_string(frame) + " (frames count from 0)";
    return {};
  }
  const size_t other = matching_frame(a.frames(), b.frames(), frame);
  const Picture* pa = nullptr;
  const Picture* pb = nullptr;
  if (!a.frame(frame, pa, error) || !b.frame(other, pb, error)) return {};
  if (pa->cmyk != pb->cmyk) {
    error = "one side is CMYK, the other is not";
    return {};
  }
  const size_t pixels = size_t(pa->width) * pa->height;
  std::vector<uint8_t> grey(pixels, 0);
  for (size_t p = 0; p < pixels; ++p) {
    const uint32_t d = pixel_difference(*pa, *pb, p, nullptr, nullptr);
    // Even the smallest change must show: it starts well above black.
    if (d) grey[p] = uint8_t(48 + (uint64_t(d) * 207 + 32767) / 65535);
  }
  std::vector<uint8_t> png = encode_grey_png(pa->width, pa->height, grey);
  if (png.empty()) error = "the difference image could not be made";
  return png;
}

}  // namespace trimvex_ui
