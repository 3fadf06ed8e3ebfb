/*
 * Identifies an image by its first bytes and reads its size and frame count without decoding
 * pixels. Files and memory buffers share the same parsing: each entry point supplies a small
 * read-at-offset function, and look picks the parser by signature. A read that fails ends the
 * search, and the header keeps whatever was found up to then.
 */
#include "frontend/server/image_header.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "core/platform/platform.h"

namespace trimvex_ui {
namespace {

// Reads count bytes at offset into out; false when they are not all there.
using ReadAt = std::function<bool(uint64_t offset, size_t count, uint8_t* out)>;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

void look_at_png(const ReadAt& read, ImageHeader& h) {
  uint8_t ihdr[24];
  // Starts after the signature with IHDR's length and type, so width is at byte 8 of the buffer
  // and height at 12.
  if (!read(8, sizeof ihdr, ihdr) || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return;
  h.kind = "png";
  h.width = be32(ihdr + 8);
  h.height = be32(ihdr + 12);
  h.frames = 1;
  // acTL comes before the first IDAT; a few chunks are looked at, no more.
  uint64_t offset = 8 + 12 + be32(ihdr);
  // With the usual 13-byte IHDR the first chunk looked at is at 8 + 12 + 13 = 33. The cap bounds
  // the reads for a file made of many tiny chunks.
  for (int i = 0; i < 64; ++i) {
    uint8_t head[16];
    if (!read(offset, 8, head)) return;
    const uint32_t length = be32(head);
    if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0) return;
    if (std::memcmp(head + 4, "acTL", 4) == 0 && length == 8 && read(offset + 8, 8, head + 8)) {
      const uint32_t frames = be32(head + 8);
      // An acTL that announces zero frames leaves the file a plain one-frame PNG.
      if (frames > 0) {
        h.kind = "apng";
        h.frames = frames;
      }
      return;
    }
    offset += 12 + uint64_t(length);
  }
}

void look_at_jpeg(const ReadAt& read, ImageHeader& h) {
  h.kind = "jpeg";
  h.frames = 1;
  uint64_t offset = 2;
  for (int i = 0; i < 512; ++i) {
    uint8_t m[9];
    if (!read(offset, 4, m) || m[0] != 0xFF) return;
    const uint8_t marker = m[1];
    if (marker == 0xFF) {  // fill byte
      ++offset;
      continue;
    }
    // These markers stand alone, with no length field after them.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      offset += 2;
      continue;
    }
    const uint32_t length = be16(m + 2);
    // The length counts its own two bytes, so less than 2 is invalid. A segment at offset 2 with
    // length 16 puts the next marker at 2 + 2 + 16 = 20.
    if (length < 2) return;
    // C0 to CF are frame headers, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding conditions).
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (!read(offset + 4, 5, m + 4)) return;
      h.height = be16(m + 5);
      h.width = be16(m + 7);
      return;
    }
    // Scan data or the end of the image: no frame header came before it, so the size stays 0.
    if (marker == 0xDA || marker == 0xD9) return;
    offset += 2 + length;
  }
}

ImageHeader look(const ReadAt& read) {
  ImageHeader h;
  uint8_t sig[12];
  // Anything shorter than 12 bytes stays "unknown". A WebP gets only its kind, with size and
  // frames left at 0.
  if (!read(0, sizeof sig, sig)) return h;
  static const uint8_t kPng[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (std::memcmp(sig, kPng, 8) == 0) look_at_png(read, h);
  else if (sig[0] == 0xFF && sig[1] == 0xD8) look_at_jpeg(read, h);
  else if (std::memcmp(sig, "RIFF", 4) == 0 && std::memcmp(sig + 8, "WEBP", 4) == 0) h.kind = "webp";
  return h;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

ImageHeader look_at_file(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(platform::open_for_reading(path));
  if (!file) return ImageHeader();
  return look([&](uint64_t offset, size_t count, uint8_t* out) {
    // Offsets are built from lengths in the file; the bound keeps them well within the signed type
    // used for seeking.
    if (offset > uint64_t(1) << 40) return false;
#ifdef _WIN32
    if (_fseeki64(file.get(), int64_t(offset), SEEK_SET) != 0) return false;
#else
    if (fseeko(file.get(), off_t(offset), SEEK_SET) != 0) return false;
#endif
    return std::fread(out, 1, count, file.get()) == count;
  });
}

ImageHeader look_at_bytes(const std::vector<uint8_t>& bytes) {
  return look([&](uint64_t offset, size_t count, uint8_t* out) {
    // Compared by subtraction, after the first test, so that offset plus count cannot overflow.
    if (offset > bytes.size() || bytes.size() - offset < count) return false;
    std::memcpy(out, bytes.data() + offset, count);
    return true;
  });
}

// Matches the exact spellings listed: "a.png" and "a.PNG" pass, "a.Png" does not.
bool image_name(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  const std::string ext = name.substr(dot + 1);
  static const char* const accepted[] = {"PNG", "png", "jpg", "JPG", "JPEG", "jpeg", "webp", "WEBP"};
  for (const char* a : accepted)
    if (ext == a) return true;
  return false;
}

}  // namespace trimvex_ui
