// Keeping a still result in a colour type its kept ICC profile can describe: an RGB profile is only
// valid on RGB, palette and RGBA images, a GRAY profile only on grey and grey+alpha ones. Readers
// drop a profile that does not fit, and colour-managed viewers then show other colours.
#pragma once
#include <cstdint>
#include <vector>

struct Job;
struct KeptChunks;

// Whether a PNG colour type may carry a profile of the given data colour space. Spaces other than
// "RGB " and "GRAY" are not judged (true).
bool colour_type_fits_profile(unsigned color_type, const std::vector<uint8_t>& colour_space);

// The first iCCP chunk among the kept chunks (complete, as copied from the input); empty when none.
std::vector<uint8_t> kept_iccp_chunk(const KeptChunks& kept);

enum class ProfileFit : uint8_t {
  fits,        // the result is left as it is
  reencoded,   // the result now holds the pixels in a colour type the profile allows
  unfit,       // no allowed colour type holds the pixels, or the re-encode failed: write nothing
};

// Checks the result's IHDR colour type against the profile's colour space and, on a mismatch,
// re-encodes the result's own pixels in the nearest allowed colour type with the Job's filter code
// and deflate choice. An encoder or decoder failure gives `unfit` with its status in *status.
ProfileFit fit_result_to_profile(std::vector<uint8_t>& result, const std::vector<uint8_t>& iccp_chunk,
                                 const Job& job, unsigned* status);
