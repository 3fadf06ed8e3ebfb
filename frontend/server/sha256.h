// SHA-256 of bytes in hex: what the journal and the result spool check their files with.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trimvex_ui {

std::string sha256_of(const uint8_t* data, size_t size);
inline std::string sha256_of(const std::vector<uint8_t>& bytes) { return sha256_of(bytes.data(), bytes.size()); }

}  // namespace trimvex_ui
