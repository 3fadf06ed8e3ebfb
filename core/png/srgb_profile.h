// Recognising an embedded ICC profile that shows exactly what the standard sRGB space shows, so the
// writer can state it with the 13-byte sRGB chunk instead of the whole profile.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct KeptChunks;

// Whether an RGB profile maps every colour as the standard sRGB profile does: colours sampled over
// the whole RGB cube, sent through the profile into the built-in sRGB space with the perceptual,
// relative colorimetric and saturation intents, come back within 0.6 of an 8-bit step (the spread
// between the common sRGB profiles themselves). A profile Little CMS cannot read, or whose rendering intent is absolute, is not sRGB.
// `intent` receives the profile's rendering intent (0..2) when it is.
bool is_srgb_profile(const uint8_t* profile, size_t size, uint8_t* intent = nullptr);

// The same for the profile inside a complete iCCP chunk (length, type, data, CRC).
bool iccp_chunk_is_srgb(const std::vector<uint8_t>& iccp_chunk, uint8_t* intent = nullptr);

// Replaces a kept iCCP chunk that holds an sRGB profile by an sRGB chunk with the profile's
// intent, in the same place; when the kept chunks already hold an sRGB chunk, the profile is just
// dropped. Returns whether anything changed.
bool replace_srgb_profile(KeptChunks& kept);
