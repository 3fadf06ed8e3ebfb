#include "core/driver/run_trimvex.h"
#include "core/platform/platform.h"

#ifdef _WIN32
#include <vector>

#include "core/platform/windows_text.h"

// The command line arrives in UTF-16 and goes on in UTF-8, as every path inside the engine is.
int wmain(int argc, wchar_t** argv) {
  const std::vector<std::string> args = platform::utf8_arguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& a : args) pointers.push_back(a.c_str());
  pointers.push_back(nullptr);
  return run_trimvex(argc, pointers.data(), platform::hardware_threads());
}
#else
int main(int argc, char** argv) { return run_trimvex(argc, argv, platform::hardware_threads()); }
#endif
