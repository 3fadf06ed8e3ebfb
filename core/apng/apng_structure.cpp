/*
 * Judges an animated PNG by its chunks and can cut the animation control chunks out of a file.
 * apng_layout walks the chunks once and hands them to a LayoutCheck, which carries the canvas
 * size, the counters and the state of the open frame from one chunk to the next. The first chunk
 * that breaks a rule ends the walk as kInvalid; rules that need the whole file, such as the frame
 * count, wait for result(). drop_animation_chunks makes its own walk and copies the other chunks
 * whole, so their checksums stay valid.
 */
#include "core/apng/apng_structure.h"

#include <cstring>

namespace {

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The pointers look into the file's buffer, so a ChunkRef must not outlive it. The type has no
// terminating zero, hence the fixed four-byte compare.
struct ChunkRef {
  const uint8_t* type;
  const uint8_t* data;
  uint32_t length;
  bool is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
};

// Calls visit(chunk) for each complete chunk after the signature until IEND or visit returns
// false; returns false when a chunk runs past the end of the file before IEND.
template <typename Visit>
bool walk_chunks(const std::vector<uint8_t>& file, Visit visit) {
  size_t pos = 8;
  while (pos + 12 <= file.size()) {
    const uint32_t length = be32(file.data() + pos);
    // Compared by subtraction so that a huge length cannot wrap; the loop condition keeps the left
    // side from going below zero. The 12 bytes are length, type and checksum.
    if (file.size() - pos - 12 < length) return false;
    const ChunkRef chunk{file.data() + pos + 4, file.data() + pos + 8, length};
    if (!visit(chunk)) return true;
    if (chunk.is("IEND")) return true;
    pos += 12 + size_t(length);
  }
  return false;
}

class LayoutCheck {
 public:
  bool visit(const ChunkRef& c);
  ApngLayout result() const;

 private:
  bool on_actl(const ChunkRef& c);
  bool on_fctl(const ChunkRef& c);
  bool next_sequence(const uint8_t* data);

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  bool ihdr_seen_ = false;
  bool actl_seen_ = false;
  uint32_t declared_frames_ = 0;
  uint64_t fctl_count_ = 0;
  uint32_t sequence_ = 0;
  bool idat_seen_ = false;
  bool fdat_seen_ = false;
  bool fctl_before_idat_ = false;
  bool frame_open_ = false;      // an fcTL was read
  bool frame_has_data_ = true;   // ... and image data followed it
  bool open_frame_is_default_ = false;
};

// fcTL and fdAT draw on this one counter: fcTL, IDAT, fcTL, fdAT must carry 0, 1, 2. Each call
// uses up a number, so it may run just once per chunk.
bool LayoutCheck::next_sequence(const uint8_t* data) { return be32(data) == sequence_++; }

bool LayoutCheck::on_actl(const ChunkRef& c) {
  if (actl_seen_ || idat_seen_ || fctl_count_ != 0 || c.length != 8) return false;
  actl_seen_ = true;
  declared_frames_ = be32(c.data);
  return true;
}

bool LayoutCheck::on_fctl(const ChunkRef& c) {
  // The length test comes before the sequence test so that all reads stay inside the chunk.
  if (!actl_seen_ || c.length != 26 || !next_sequence(c.data)) return false;
  // The frame before this one must have had image data of its own.
  if (frame_open_ && !frame_has_data_) return false;
  const uint32_t w = be32(c.data + 4), h = be32(c.data + 8), x = be32(c.data + 12), y = be32(c.data + 16);
  const uint8_t dispose = c.data[24], blend = c.data[25];
  // Widened to 64 bits, because x = 4294967295 with w = 2 would wrap to 1 in 32 bits and pass.
  if (w == 0 || h == 0 || uint64_t(x) + w > width_ || uint64_t(y) + h > height_ || dispose > 2 || blend > 1)
    return false;
  if (!idat_seen_) {
    if (x != 0 || y != 0 || w != width_ || h != height_) return false;
    fctl_before_idat_ = true;
  }
  ++fctl_count_;
  frame_open_ = true;
  frame_has_data_ = false;
  // Settles which chunk may fill this frame: IDAT when no image data has come yet, fdAT otherwise.
  open_frame_is_default_ = !idat_seen_;
  return true;
}

bool LayoutCheck::visit(const ChunkRef& c) {
  if (!ihdr_seen_) {
    if (!c.is("IHDR") || c.length != 13) return false;
    ihdr_seen_ = true;
    width_ = be32(c.data);
    height_ = be32(c.data + 4);
    return true;
  }
  bool ok = true;
  if (c.is("acTL")) {
    ok = on_actl(c);
  } else if (c.is("fcTL")) {
    ok = on_fctl(c);
  } else if (c.is("IDAT")) {
    ok = !fdat_seen_;
    if (frame_open_ && open_frame_is_default_) frame_has_data_ = true;
    idat_seen_ = true;
  } else if (c.is("fdAT")) {
    // Frame data belongs to an fcTL after the image data.
    ok = actl_seen_ && idat_seen_ && frame_open_ && !open_frame_is_default_ && c.length >= 4 &&
         next_sequence(c.data);
    frame_has_data_ = true;
    fdat_seen_ = true;
  }
  if (!ok) {
    ihdr_seen_ = false;  // marks the walk as failed
    return false;
  }
  return true;
}

ApngLayout LayoutCheck::result() const {
  if (!ihdr_seen_ || !actl_seen_ || !idat_seen_ || fctl_count_ == 0) return ApngLayout::kInvalid;
  // The last frame has no following fcTL to reveal missing data, so that is tested here.
  if (!frame_has_data_ || declared_frames_ != fctl_count_) return ApngLayout::kInvalid;
  if (!fctl_before_idat_) return ApngLayout::kHiddenDefault;
  return fctl_count_ == 1 ? ApngLayout::kSingleFrame : ApngLayout::kDefaultInAnimation;
}

}  // namespace

ApngLayout apng_layout(const std::vector<uint8_t>& file) {
  LayoutCheck check;
  bool stopped_early = false;
  const bool complete = walk_chunks(file, [&](const ChunkRef& c) {
    if (check.visit(c)) return true;
    // walk_chunks also returns true when the visitor stops it, so a refusal has to be remembered
    // separately.
    stopped_early = true;
    return false;
  });
  if (!complete || stopped_early) return ApngLayout::kInvalid;
  return check.result();
}

void drop_animation_chunks(std::vector<uint8_t>& file) {
  std::vector<uint8_t> kept(file.begin(), file.begin() + (file.size() < 8 ? long(file.size()) : 8));
  size_t pos = 8;
  while (pos + 12 <= file.size()) {
    const size_t length = be32(file.data() + pos);
    if (file.size() - pos - 12 < length) break;
    const size_t end = pos + 12 + length;
    // fdAT needs no test: a kSingleFrame file cannot hold one, since visit refuses fdAT while the
    // open frame is the default image.
    const bool animation = std::memcmp(file.data() + pos + 4, "acTL", 4) == 0 ||
                           std::memcmp(file.data() + pos + 4, "fcTL", 4) == 0;
    if (!animation) kept.insert(kept.end(), file.begin() + long(pos), file.begin() + long(end));
    pos = end;
  }
  // Whatever follows the last whole chunk stays as it was.
  if (pos < file.size()) kept.insert(kept.end(), file.begin() + long(pos), file.end());
  file.swap(kept);
}
