/*
 * Forwards whole-file reads and writes to the platform layer, passing the write's success back
 * unchanged.
 */
#include "core/files/file_bytes.h"

#include "core/platform/file_replace.h"

void read_file_bytes(const std::string& path, std::vector<uint8_t>& bytes) {
  platform::read_file(path, bytes);
}

bool write_file_bytes(const std::vector<uint8_t>& bytes, const std::string& path) {
  return platform::replace_file(path, bytes);
}
