// The end of the still-PNG pipeline: splices the kept chunks into the encoded result, then either
// hands it back as the replacement when it is smaller or, under the preview switches, hands back
// the preview files instead.
#pragma once
#include <cstdint>
#include <vector>

struct Job;
struct EngineResult;

// Preview file names inside the application-data folder.
constexpr const char* kResultPreviewName = "temp-result-png.png";
constexpr const char* kViewPreviewName = "temp-view.png";

// The spliced result goes to out as the replacement when it is strictly smaller than the input and
// longer than 37 bytes; under a preview switch out receives the previews instead (and result holds
// the view image). Returns Job.failed.
unsigned write_png_result(const std::vector<uint8_t>& input, std::vector<uint8_t>& result,
                          std::vector<uint8_t>& pixels, Job& job, EngineResult& out);

// Inserts the three slots into a PNG stream after the header, before the first IDAT and before
// IEND. Returns false when the stream's chunk structure is unusable.
struct KeptChunks;
bool splice_kept_chunks(std::vector<uint8_t>& png, const KeptChunks& kept);
