// ICC fixtures for the tests, built with Little CMS: a CMYK input profile with a plain ink model
// and a wide-gamut RGB profile; and a way to embed a profile into a JPEG stream.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// CMYK input profile: ink c, m, y, k (0 none .. 1 full) shows RGB ((1-c)(1-k), (1-m)(1-k), (1-y)(1-k))
// in sRGB.
std::vector<uint8_t> plain_cmyk_profile();

// RGB with wide primaries (about Adobe RGB) and gamma 2.2.
std::vector<uint8_t> wide_gamut_rgb_profile();

// A GRAY profile with a D50 white and gamma 2.2.
std::vector<uint8_t> grey_profile();

// Little CMS's own sRGB profile.
std::vector<uint8_t> srgb_profile();

// A complete PNG iCCP chunk holding the profile under the given name.
std::vector<uint8_t> profile_iccp_chunk(const std::string& name, const std::vector<uint8_t>& profile);

// The JPEG with the profile inserted right after SOI as "ICC_PROFILE" APP2 segments.
std::vector<uint8_t> embed_icc_profile(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& profile);

}  // namespace testsupport
