// The preview of a JPEG for the front end: "temp-view.png" in the application-data folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct Job;
struct EngineResult;

constexpr const char* kJpegViewPreviewName = "temp-view.png";

// Decodes the JPEG (at the lossy path's scale and size under "-resize=") and hands it to out as an
// uncompressed RGBA PNG preview. failed receives the PNG encoder's status, or 1 on a decoder
// error. write_failure_fails_file tells the caller whether a failed write of it fails the file.
void make_jpeg_preview(const std::vector<uint8_t>& jpeg, Job* job, EngineResult& out, bool write_failure_fails_file);

// Inverted (Adobe) CMYK samples to RGB in place: count pixels of 4 bytes become 3 bytes each.
void cmyk_to_rgb(std::vector<uint8_t>& pixels, size_t count);
