// Files that hold data after their image, built from the formats' public descriptions: motion
// photos (an XMP container directory or a micro-video offset and an MP4 after the JPEG; a
// Samsung-style trailer), a multi-picture file (an APP2 "MPF" index and a second JPEG), unknown
// bytes and padding.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/jpeg_support.h"

namespace testsupport {

// A short, valid ISO-BMFF (MP4) file: an "ftyp" box and an "mdat" box of payload bytes.
std::vector<uint8_t> small_mp4(size_t payload);

// An XMP APP1 segment (the namespace signature and the packet).
JpegSegment xmp_segment(const std::string& packet);
// A motion-photo packet: the camera flags and a container directory of a primary item (with the
// padding that follows it) and a video item of the length.
std::string container_xmp(uint64_t video_length, uint64_t primary_padding = 0);
// The older motion-photo packet: the video starts offset bytes before the end of the file.
std::string micro_video_xmp(uint64_t offset);

// A small photo-like JPEG (quality 95, standard Huffman tables, so every path shrinks it) with the
// segments after its header.
std::vector<uint8_t> photo_jpeg(const std::vector<JpegSegment>& segments = {}, uint32_t seed = 1);

// A Samsung-style trailer around the video: a "MotionPhoto_Data" record, then the "SEFH"
// directory, its length and "SEFT".
std::vector<uint8_t> samsung_trailer(const std::vector<uint8_t>& video);

// The first picture of a multi-picture file: a photo whose APP2 "MPF" index lists itself and the
// second picture, which is to follow it directly; the extra segments come after the index.
std::vector<uint8_t> mpo_first_picture(const std::vector<uint8_t>& second, const std::vector<JpegSegment>& extra = {},
                                       uint32_t seed = 1);

// A file made of an image and what follows it.
struct TrailerFile {
  std::vector<uint8_t> image;
  std::vector<uint8_t> trailer;
  std::vector<uint8_t> video;  // the video inside the trailer, when there is one
  std::vector<uint8_t> whole() const;
};
TrailerFile google_motion_photo();
TrailerFile micro_video_photo();
TrailerFile samsung_motion_photo();
TrailerFile mpo_file();
TrailerFile unknown_trailer_photo();
TrailerFile padded_photo();

// The APP1 XMP segments (standard and extended) of a JPEG, in file order.
std::vector<JpegSegment> xmp_segments(const std::vector<uint8_t>& jpeg);

// Offset just past the end-of-image marker that closes the coded image, or 0.
size_t jpeg_end_of_image(const std::vector<uint8_t>& jpeg);

}  // namespace testsupport
