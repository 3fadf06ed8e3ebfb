/*
 * Turns a list of paths from a named file or standard input into a vector of strings. The reader
 * gathers the whole text first, because the choice of separator depends on whether a NUL occurs
 * anywhere in it, and then passes it to the splitter. The caller's vector is assigned only after a
 * complete read.
 */
#include "core/driver/path_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/platform/platform.h"

std::vector<std::string> split_path_list(const std::string& text) {
  const char separator = text.find('\0') != std::string::npos ? '\0' : '\n';
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    size_t stop = end;
    if (separator == '\n' && !platform::kNamesMayHoldControlCharacters && stop > start && text[stop - 1] == '\r') --stop;
    // Drops empty entries: "a\n\nb" gives "a" and "b". A last entry without a separator ends at
    // text.size().
    if (stop > start) paths.emplace_back(text, start, stop - start);
    start = end + 1;
  }
  return paths;
}

bool read_path_list(const std::string& source, std::vector<std::string>& paths, std::string& error) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> owned;
  std::FILE* in = stdin;
  if (source == "-") {
    platform::binary_standard_streams();
  } else {
    owned.reset(platform::open_for_reading(source));
    if (!owned) {
      error = "cannot read the list \"" + source + "\": " + std::strerror(errno);
      return false;
    }
    in = owned.get();
  }
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
  // fread returns 0 both at the end and on an error; only ferror tells a complete list from a cut
  // one.
  if (std::ferror(in)) {
    error = "cannot read the list \"" + source + "\"";
    return false;
  }
  paths = split_path_list(text);
  return true;
}
