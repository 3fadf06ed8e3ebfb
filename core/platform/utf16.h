// Text inside the engine is UTF-8; the Windows system calls take UTF-16. These conversions sit at
// that boundary. They are exact both ways for every Windows name, even one holding a lone
// surrogate (which Windows allows in file names): such a unit is carried through UTF-8 in the
// three-byte form it would have as a code point (the "WTF-8" convention).
#pragma once
#include <string>

namespace platform {

// UTF-16 to UTF-8; a lone surrogate keeps its three-byte form.
std::string utf16_to_utf8(const std::u16string& text);

// UTF-8 to UTF-16; the three-byte form of a surrogate comes back as that unit. A byte that starts
// no valid sequence (a stray continuation byte, an overlong or cut-off sequence, a value above
// U+10FFFF) becomes U+FFFD, so no such name can reach a system call by accident.
std::u16string utf8_to_utf16(const std::string& text);

}  // namespace platform
