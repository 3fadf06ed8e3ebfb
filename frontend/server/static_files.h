// The page's files, built into the program from frontend/page (no download, works offline).
#pragma once
#include <cstddef>
#include <string>

namespace trimvex_ui {

struct PageFile {
  const char* path;  // "/index.html", "/app.js", ...
  const unsigned char* data;
  size_t size;
};

// The built-in file for a request path ("/" is "/index.html"), or nullptr.
const PageFile* find_page_file(const std::string& path);

// The content type for a file name, by its extension.
std::string content_type_of(const std::string& path);

}  // namespace trimvex_ui
