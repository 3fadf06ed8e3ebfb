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

// The spliced result goes to out as the replacement when it is strictly smaller than the input,
// longer than 37 bytes and passes its check by libpng: with lossless_pixels (the RGBA pixels a
// lossless encoder was given, at lossless_bit_depth) it must show them exactly, otherwise decode
// completely at the job's size; a result that fails sets Job.failed and out's error. Under a preview
// switch out receives the previews instead (and result holds the view image). Returns Job.failed.
unsigned write_png_result(const std::vector<uint8_t>& input, std::vector<uint8_t>& result,
                          std::vector<uint8_t>& pixels, Job& job, EngineResult& out,
                          const std::vector<uint8_t>* lossless_pixels = nullptr,
                          int lossless_bit_depth = 8);

// Inserts the three slots into a PNG stream after the header, before the first IDAT and before
// IEND. Returns false when the stream's chunk structure is unusable.
struct KeptChunks;
[[nodiscard]] bool splice_kept_chunks(std::vector<uint8_t>& png, const KeptChunks& kept);
