// The APP segments of a JPEG as the library's own marker reader finds them before the first scan,
// as views into the stream instead of copies: a file that is mostly metadata is then held in
// memory once, not once more for every pass that looks at its segments.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct SegmentView {
  unsigned marker = 0;            // 0xE0..0xEF
  const uint8_t* data = nullptr;  // the bytes after the two length bytes, inside the stream
  size_t length = 0;
};

// Reads the header of data[0..size) and returns its APP0..APP15 segments in file order, each
// whole (a segment cut short by the end of the data is left out). require_image: the header must
// lead to a scan, as for a transcode; without it a tables-only stream passes too. False when the
// library fails on the header. The views live as long as data.
bool find_app_segments(const uint8_t* data, size_t size, bool require_image, bool quiet_warnings,
                       std::vector<SegmentView>& segments);
