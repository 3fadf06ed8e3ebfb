#include "core/engine/trailing_data.h"

#include <cstdio>
#include <cstring>

#include "core/engine/jpeg_layout.h"
#include "core/engine/motion_photo_xmp.h"

namespace {

uint32_t read_le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint32_t read_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The end of a PNG's IEND chunk, or 0 when the chunks do not lead there.
size_t png_image_end(const uint8_t* data, size_t size) {
  uint64_t pos = 8;
  while (pos + 12 <= size) {
    const uint64_t next = pos + 12 + uint64_t(read_be32(data + pos));
    if (next > size) return 0;
    if (std::memcmp(data + pos + 4, "IEND", 4) == 0) return size_t(next);
    pos = next;
  }
  return 0;
}

// Zero bytes, 0xFF fill and stray JPEG end-of-image markers carry nothing.
bool is_padding(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b == 0x00 || b == 0xFF) continue;
    if (b == 0xD9 && i > 0 && data[i - 1] == 0xFF) continue;
    return false;
  }
  return true;
}

// A JPEG or PNG signature, after any zero bytes (some cameras pad before the second picture).
bool starts_a_picture(const uint8_t* data, size_t size) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  while (size > 0 && *data == 0x00) {
    ++data;
    --size;
  }
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return true;
  return size >= 8 && std::memcmp(data, kPng, 8) == 0;
}

struct SamsungTrailer {
  bool valid = false;
  uint64_t described = 0;  // from the first record to the end of the file
  bool video = false;
};

// A Samsung trailer ends the file with a little-endian directory length and "SEFT"; the directory
// ("SEFH", version, record count, then 12 bytes a record: type, distance back from the directory
// to the record, record length) sits right before them. Every record must lie between the image's
// end and the directory.
SamsungTrailer read_samsung_trailer(const uint8_t* data, size_t size, size_t image_end) {
  SamsungTrailer t;
  if (size - image_end < 8 + 12 || std::memcmp(data + size - 4, "SEFT", 4) != 0) return t;
  const uint64_t directory_size = read_le32(data + size - 8);
  if (directory_size < 12 || directory_size > size - 8 - image_end) return t;
  const size_t directory = size - 8 - size_t(directory_size);
  if (std::memcmp(data + directory, "SEFH", 4) != 0) return t;
  const uint64_t count = read_le32(data + directory + 8);
  if (count == 0 || count > (directory_size - 12) / 12) return t;
  size_t first = directory;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* entry = data + directory + 12 + 12 * i;
    const uint64_t back = read_le32(entry + 4);
    const uint64_t length = read_le32(entry + 8);
    if (back > directory - image_end || length > back) return t;
    const size_t record = directory - size_t(back);
    if (record < first) first = record;
    // A record opens with two zero bytes, its type, the length of its name and the name.
    constexpr char kVideo[] = "MotionPhoto_Data";
    constexpr size_t kVideoName = sizeof kVideo - 1;
    if (length >= 8 + kVideoName && read_le32(data + record + 4) == kVideoName &&
        std::memcmp(data + record + 8, kVideo, kVideoName) == 0)
      t.video = true;
  }
  t.valid = true;
  t.described = size - first;
  return t;
}

void classify_jpeg_payload(const uint8_t* data, size_t size, const JpegLayout& layout, TrailingData& out) {
  const uint8_t* payload = data + out.image_end;
  const MotionPhotoXmp xmp = read_motion_photo_xmp(layout.xmp);
  // Offsets that count from the first picture's index change with every rewrite of that picture.
  if (layout.has_mpf && layout.mpf_images != 1) {
    out.kind = TrailerKind::kSecondPicture;
    out.gain_map = xmp.gain_map;
    return;
  }
  const SamsungTrailer samsung = read_samsung_trailer(data, size, out.image_end);
  if (samsung.valid) {
    out.kind = TrailerKind::kSamsung;
    out.described = samsung.described;
    out.video = samsung.video;
    return;
  }
  if (xmp.directory_usable && xmp.directory_bytes <= out.size) {
    out.kind = TrailerKind::kMotionPhoto;
    out.described = xmp.directory_bytes;
    out.video = xmp.video_item;
    return;
  }
  // A directory that claims more than follows the image points into the image: not followed.
  if (!xmp.has_directory && xmp.micro_video_offset != 0 && xmp.micro_video_offset <= out.size) {
    out.kind = TrailerKind::kMicroVideo;
    out.described = xmp.micro_video_offset;
    out.video = true;
    return;
  }
  if (starts_a_picture(payload, out.size)) {
    out.kind = TrailerKind::kSecondPicture;
    out.gain_map = xmp.gain_map;
    return;
  }
  out.kind = TrailerKind::kUnknown;
}

std::string byte_words(uint64_t n) {
  char text[48];
  if (n == 1) return "1 byte";
  if (n < 1000) std::snprintf(text, sizeof text, "%u bytes", unsigned(n));
  else if (n < 1000000) std::snprintf(text, sizeof text, "%.1f kB", double(n) / 1e3);
  else std::snprintf(text, sizeof text, "%.1f MB", double(n) / 1e6);
  return text;
}

const char* payload_words(const TrailingData& t) {
  switch (t.kind) {
    case TrailerKind::kPadding: return "padding";
    case TrailerKind::kMotionPhoto: return t.video ? "a motion photo video" : "the items of its container directory";
    case TrailerKind::kMicroVideo: return "a motion photo video";
    case TrailerKind::kSamsung: return t.video ? "a Samsung motion photo video" : "Samsung trailer data";
    case TrailerKind::kSecondPicture: return t.gain_map ? "a second picture (an HDR gain map)" : "a second picture";
    case TrailerKind::kUnknown: return "unknown data";
    case TrailerKind::kNone: break;
  }
  return "nothing";
}

}  // namespace

TrailingData find_trailing_data(ImageKind kind, const uint8_t* data, size_t size) {
  TrailingData out;
  out.image_end = size;
  JpegLayout layout;
  if (kind == ImageKind::kJpeg) {
    layout = read_jpeg_layout(data, size);
    if (!layout.complete) return out;
    out.image_end = layout.image_end;
  } else if (kind == ImageKind::kPng || kind == ImageKind::kApng) {
    const size_t end = png_image_end(data, size);
    if (end == 0) return out;
    out.image_end = end;
  } else {
    return out;
  }
  out.size = size - out.image_end;
  if (out.size == 0) return out;
  if (is_padding(data + out.image_end, out.size)) {
    out.kind = TrailerKind::kPadding;
  } else if (kind == ImageKind::kJpeg) {
    classify_jpeg_payload(data, size, layout, out);
  } else {
    out.kind = starts_a_picture(data + out.image_end, out.size) ? TrailerKind::kSecondPicture : TrailerKind::kUnknown;
  }
  return out;
}

bool located_from_end(TrailerKind kind) {
  return kind == TrailerKind::kMotionPhoto || kind == TrailerKind::kMicroVideo || kind == TrailerKind::kSamsung;
}

std::string trailing_words(const TrailingData& trailing) {
  return byte_words(trailing.size) + " after its image: " + payload_words(trailing);
}

Verdict verify_carried_trailer(const CarriedTrailer& carried, const std::vector<uint8_t>& file) {
  const TrailingData now = find_trailing_data(ImageKind::kJpeg, file.data(), file.size());
  if (now.size != carried.size || (carried.size != 0 && std::memcmp(file.data() + now.image_end, carried.bytes,
                                                                     carried.size) != 0))
    return Verdict::fail("trailer check: the " + byte_words(carried.size) +
                         " after the image are not the source's bytes unchanged");
  if (now.kind != carried.found.kind || now.described != carried.found.described)
    return Verdict::fail("trailer check: the new file no longer describes the " + byte_words(carried.size) +
                         " after its image as the source did");
  return Verdict::pass();
}
