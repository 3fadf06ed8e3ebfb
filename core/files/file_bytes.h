// Whole-file reading and writing shared by the PNG, animated-PNG and JPEG paths.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Reads the whole file; a file that cannot be read gives an empty vector.
void read_file_bytes(const std::string& path, std::vector<uint8_t>& bytes);

// Writes the bytes over the file (or creates it) through the safe replacement: on failure the
// file keeps its old content and false is returned, so the caller can fail the job.
bool write_file_bytes(const std::vector<uint8_t>& bytes, const std::string& path);
