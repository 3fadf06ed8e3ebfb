// The preview of a JPEG for the front end: "temp-view.png" in the application-data folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Job;

constexpr const char* kJpegViewPreviewName = "temp-view.png";

// Decodes the JPEG (at the lossy path's scale and size under "-resize=") and writes it as an
// uncompressed RGBA PNG. failed receives the PNG encoder's status, or 1 on a decoder error or a
// failed write; nothing is written without the application-data folder.
void write_jpeg_preview(const std::string& path, Job* job);

// Inverted (Adobe) CMYK samples to RGB in place: count pixels of 4 bytes become 3 bytes each.
void cmyk_to_rgb(std::vector<uint8_t>& pixels, size_t count);
