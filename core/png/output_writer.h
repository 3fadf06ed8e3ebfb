// The end of the still-PNG pipeline: splices the kept chunks into the encoded result, then either
// replaces the input when the result is smaller or, under the preview switches, writes the
// preview files instead.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Job;

// Preview file names inside the application-data folder.
constexpr const char* kResultPreviewName = "temp-result-png.png";
constexpr const char* kViewPreviewName = "temp-view.png";

// result is replaced by the spliced file (or by the view image under a preview switch). Returns
// Job.failed.
unsigned write_png_result(const std::string& path, const std::vector<uint8_t>& input,
                          std::vector<uint8_t>& result, std::vector<uint8_t>& pixels, Job& job);

// Inserts the three slots into a PNG stream after the header, before the first IDAT and before
// IEND. Returns false when the stream's chunk structure is unusable.
struct KeptChunks;
bool splice_kept_chunks(std::vector<uint8_t>& png, const KeptChunks& kept);
