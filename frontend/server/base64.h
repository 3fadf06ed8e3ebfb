// The bytes of an image the page sends inside JSON.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace trimvex_ui {

// Standard base64 with its padding; white space and anything else is refused. The input may
// also be a data: URL ("data:image/png;base64,..."), whose prefix is skipped.
bool decode_base64(const std::string& text, std::vector<uint8_t>& out);

}  // namespace trimvex_ui
