// What a JPEG's XMP says about data stored after its image: the container directory of motion
// photos (items whose lengths count back from the end of the file), the older micro-video offset,
// and the marks of an HDR gain map. A tolerant reader of the few properties involved, by their
// namespace URIs, in attribute or element form; not a general XMP parser.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

struct MotionPhotoXmp {
  // Container directory: the first item is the primary image; only its padding lies after it.
  bool has_directory = false;
  bool directory_usable = false;   // at least one further item, and every further item has a length
  uint64_t directory_bytes = 0;    // primary padding + each further item's length and padding
  bool video_item = false;         // an item with the motion-photo semantic or a video type
  bool gain_map = false;           // a gain-map item or the gain-map namespace
  // The older form: the video starts this many bytes before the end of the file.
  uint64_t micro_video_offset = 0;
};

// Reads the packets (the standard packet and the extended pieces, in file order) together.
MotionPhotoXmp read_motion_photo_xmp(const std::vector<std::string_view>& packets);
