/*
 * Walks the chunks of a PNG file once and turns them into full-canvas RGBA frames. Image data goes
 * to a decoder that fills a raw buffer; the frame is composed onto a persistent canvas, copied out
 * and disposed only when the next fcTL or IEND shows that its data is complete. Chunks met before
 * the image data are saved and replayed for each later frame, since each is decoded as a PNG of
 * its own. A break in the walk drops the frame still pending but keeps the finished ones.
 */
#include "core/apng/apng_decode.h"

#include <algorithm>
#include <cstring>

#include "core/apng/frame_compose.h"
#include "core/apng/frame_decoder.h"

namespace {

constexpr uint32_t kMaxSide = 16384;
constexpr uint32_t kMaxChunkLength = 8000000;
// The frames are full canvases and are copied several times on the way to the new file; an
// animation whose frames would hold more than this is not worth the memory and stays as it is.
constexpr uint64_t kMaxFrameBytes = uint64_t(512) << 20;
constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void put_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct FrameControl {
  FrameRect rect;
  uint16_t delay_num = 1;
  uint16_t delay_den = 10;
  uint8_t dispose_op = 0;
  uint8_t blend_op = 0;
};

// The walk's state: the composed canvas, the frame being decoded and the chunks every frame needs.
class Walk {
 public:
  Walk(uint32_t width, uint32_t height, const uint8_t* ihdr)
      : width_(width),
        height_(height),
        canvas_(size_t(width) * height * 4, 0),
        raw_(size_t(width) * height * 4, 0) {
    std::memcpy(ihdr_, ihdr, sizeof ihdr_);
    target_.pixels = raw_.data();
    target_.stride = size_t(width) * 4;
    target_.rows = height;
    control_.rect = FrameRect{0, 0, width, height};
  }

  // The first image gets an empty saved_, as run feeds the header chunks to this decoder when it
  // meets them.
  bool start_first() { return start_frame_decoder(decoder_, ihdr_, saved_, false, &target_); }
  bool run(const std::vector<uint8_t>& file, size_t pos, std::vector<ApngFrame>& frames,
           uint32_t& loop_count);
  bool skip_first() const { return skip_first_; }

 private:
  bool on_fctl(const uint8_t* data, uint32_t length, std::vector<ApngFrame>& frames);
  // Composes the pending frame and appends the displayed canvas; prepares the canvas for the next.
  void complete_frame(std::vector<ApngFrame>& frames);
  bool feed_idat(const uint8_t* data, uint32_t length, const uint8_t* crc);

  uint32_t width_;
  uint32_t height_;
  std::vector<uint8_t> canvas_;
  std::vector<uint8_t> raw_;
  // The whole IHDR chunk: length, type, 13 data bytes and CRC. on_fctl overwrites width and height
  // for each later frame and leaves the CRC as it was.
  uint8_t ihdr_[25];
  std::vector<uint8_t> saved_;
  // Points into raw_, so raw_ must keep its size and a copied Walk would still write to the
  // original's buffer.
  FrameTarget target_;
  FrameDecoder decoder_;
  FrameControl control_;
  // Set by the first IDAT and not reset: it ends the collecting of header chunks and tells on_fctl
  // that a frame is pending.
  bool has_image_data_ = false;
  bool is_animated_ = false;
  bool skip_first_ = false;
  bool fctl_seen_ = false;
};

void Walk::complete_frame(std::vector<ApngFrame>& frames) {
  std::vector<uint8_t> before;
  // The canvas is copied only for dispose op 2, which must bring back the picture from before this
  // frame.
  if (control_.dispose_op == 2) before = canvas_;
  compose_frame(canvas_.data(), width_, raw_.data(), uint32_t(target_.stride), control_.blend_op,
                control_.rect);
  ApngFrame frame;
  frame.width = width_;
  frame.height = height_;
  frame.delay_num = control_.delay_num;
  frame.delay_den = control_.delay_den;
  frame.rgba = canvas_;
  frames.push_back(std::move(frame));
  if (control_.dispose_op == 2)
    canvas_.swap(before);
  else if (control_.dispose_op == 1)
    clear_rect(canvas_.data(), width_, control_.rect);
}

// Passes on the fdAT chunk's CRC, which was computed over another type and the sequence number, so
// the reader has to tolerate a mismatch.
bool Walk::feed_idat(const uint8_t* data, uint32_t length, const uint8_t* crc) {
  uint8_t head[8];
  put_be32(head, length);
  std::memcpy(head + 4, "IDAT", 4);
  return decoder_.feed(head, 8) && (length == 0 || decoder_.feed(data, length)) &&
         decoder_.feed(crc, 4);
}

bool Walk::on_fctl(const uint8_t* data, uint32_t length, std::vector<ApngFrame>& frames) {
  if (length < 26) return false;
  // Checked before the pending frame is added. A 1024 x 1024 canvas takes 4 MiB, so an fcTL
  // arriving with 128 frames done ends the walk.
  if (uint64_t(frames.size() + 1) * canvas_.size() > kMaxFrameBytes) return false;
  if (has_image_data_) {
    if (finish_frame_decoder(decoder_) != 0) return false;
    // Must run before control_ is replaced, because the pending frame still needs its own
    // rectangle, delay and ops.
    complete_frame(frames);
    // A default image outside the animation is never drawn on the animation's canvas, which
    // starts fully transparent.
    if (skip_first_ && frames.size() == 1) std::fill(canvas_.begin(), canvas_.end(), uint8_t(0));
  }
  FrameControl next;
  next.rect = FrameRect{be32(data + 12), be32(data + 16), be32(data + 4), be32(data + 8)};
  next.delay_num = be16(data + 20);
  next.delay_den = be16(data + 22);
  next.dispose_op = data[24];
  next.blend_op = data[25];
  const FrameRect& r = next.rect;
  // The sums are 64-bit: in 32 bits, x = 0xFFFFFFFF with width 2 would wrap to 1 and pass.
  if (r.width == 0 || r.height == 0 || r.width > kMaxSide || r.height > kMaxSide ||
      uint64_t(r.x) + r.width > width_ || uint64_t(r.y) + r.height > height_ || next.dispose_op > 2 ||
      next.blend_op > 1)
    return false;
  control_ = next;
  if (has_image_data_) {
    put_be32(ihdr_ + 8, r.width);
    put_be32(ihdr_ + 12, r.height);
    std::memset(raw_.data(), 0, raw_.size());
    if (!start_frame_decoder(decoder_, ihdr_, saved_, true, &target_)) return false;
  } else {
    // An fcTL ahead of the image data makes the default image the first animation frame; its
    // decoder is already running.
    skip_first_ = false;
  }
  // The first frame of the animation has nothing to blend with or return to.
  if (frames.size() == (skip_first_ ? 1u : 0u)) {
    control_.blend_op = 0;
    if (control_.dispose_op == 2) control_.dispose_op = 1;
  }
  return true;
}

bool Walk::run(const std::vector<uint8_t>& file, size_t pos, std::vector<ApngFrame>& frames,
               uint32_t& loop_count) {
  while (pos + 12 <= file.size()) {
    const uint8_t* chunk = file.data() + pos;
    const uint32_t length = be32(chunk);
    // The loop condition guarantees 12 bytes here, so the subtraction can't wrap, and data and CRC
    // both lie inside the file.
    if (length > kMaxChunkLength || file.size() - pos - 12 < length) break;
    const uint8_t* type = chunk + 4;
    const uint8_t* data = chunk + 8;
    const uint8_t* crc = data + length;
    pos += 12 + size_t(length);

    if (std::memcmp(type, "acTL", 4) == 0) {
      if (!has_image_data_ && !is_animated_ && length >= 8) {
        is_animated_ = true;
        // An fcTL met before already made the default image the first frame.
        skip_first_ = !fctl_seen_;
        loop_count = be32(data + 4);
      }
    } else if (std::memcmp(type, "fcTL", 4) == 0) {
      // Accepted before the image data even without an acTL, which may still follow; afterwards
      // only in an animated file.
      if (!has_image_data_ || is_animated_) {
        fctl_seen_ = true;
        if (!on_fctl(data, length, frames)) break;
      }
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      if (!decoder_.active() || !decoder_.feed(chunk, 12 + size_t(length))) break;
      has_image_data_ = true;
    } else if (std::memcmp(type, "fdAT", 4) == 0) {
      if (!is_animated_) continue;
      // Handed on as an IDAT chunk without the sequence number.
      if (length < 4 || !decoder_.active() || !feed_idat(data + 4, length - 4, crc)) break;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      if (has_image_data_ && finish_frame_decoder(decoder_) == 0) complete_frame(frames);
      break;
    } else {
      // A type with a non-letter byte is taken as a sign that the walk has lost the chunk
      // boundaries.
      if (!is_letter(type[0]) || !is_letter(type[1]) || !is_letter(type[2]) || !is_letter(type[3]))
        break;
      // Other chunks after the image data are skipped, so they reach no decoder.
      if (!has_image_data_) {
        if (!decoder_.feed(chunk, 12 + size_t(length))) break;
        saved_.insert(saved_.end(), chunk, chunk + 12 + size_t(length));
      }
    }
  }
  decoder_.destroy();
  return !frames.empty();
}

}  // namespace

int decode_apng(const std::vector<uint8_t>& file, std::vector<ApngFrame>& frames,
                uint32_t& loop_count) {
  frames.clear();
  loop_count = 0;
  if (file.size() < 8 + 25 || std::memcmp(file.data(), kSignature, 8) != 0) return -1;
  const uint8_t* ihdr = file.data() + 8;
  if (be32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return -1;
  const uint32_t width = be32(ihdr + 8);
  const uint32_t height = be32(ihdr + 12);
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return -1;
  // Needed beside the side limit: 16384 x 16384 RGBA would take 1 GiB. It comes before Walk
  // allocates two buffers of this size.
  if (uint64_t(width) * height * 4 > kMaxFrameBytes) return -1;
  Walk walk(width, height, ihdr);
  if (!walk.start_first()) return -1;
  if (!walk.run(file, 8 + 25, frames, loop_count)) return -1;
  // With acTL, IDAT, fcTL the result is 0; with acTL, fcTL, IDAT, or for a still PNG, it is 1.
  return walk.skip_first() ? 0 : 1;
}
