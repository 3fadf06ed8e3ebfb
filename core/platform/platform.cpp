// The parts of the platform layer that are the same on every system.
#include "core/platform/platform.h"

#include <thread>

namespace platform {

unsigned hardware_threads() { return std::thread::hardware_concurrency(); }

bool walk_tree(const std::string& dir, std::vector<std::string>& entries) {
  return walk_tree(dir, [&](const std::string& entry) {
    entries.push_back(entry);
    return true;
  });
}

std::string temp_dir() {
  std::string dir = app_data_dir();
  return dir.empty() ? system_temp_dir() : dir;
}

std::string join_path(const std::string& dir, const std::string& name) {
#ifdef _WIN32
  const char sep = '\\';
#else
  const char sep = '/';
#endif
  if (dir.empty()) return name;
  if (dir.back() == sep || dir.back() == '/') return dir + name;
  return dir + sep + name;
}

}  // namespace platform
