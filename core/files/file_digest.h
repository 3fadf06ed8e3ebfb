// The SHA-256 digest that tells one content of a file from another where times and sizes cannot
// (an edit saved within the file system's time resolution, say).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Lower-case hex SHA-256 of the bytes.
std::string sha256_hex(const uint8_t* data, size_t size);
inline std::string sha256_hex(const std::vector<uint8_t>& bytes) { return sha256_hex(bytes.data(), bytes.size()); }
