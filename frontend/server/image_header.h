// What a row shows before the engine has looked at a file: its kind, its size in pixels and its
// number of frames, read from the headers alone (PNG's IHDR and acTL, a JPEG's frame header).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace trimvex_ui {

struct ImageHeader {
  std::string kind = "unknown";  // "png", "apng", "jpeg", "webp" or "unknown"
  uint32_t width = 0, height = 0;
  uint32_t frames = 0;
};

ImageHeader look_at_file(const std::string& path);
ImageHeader look_at_bytes(const std::vector<uint8_t>& bytes);

// True for the names the engine takes (.png, .jpg, .jpeg, .webp in the spellings it accepts).
bool image_name(const std::string& name);

}  // namespace trimvex_ui
