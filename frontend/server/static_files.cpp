/*
 * Finds the page's built-in files by request path and picks a content type by extension, both by
 * linear search through fixed tables without touching the disk.
 */
#include "frontend/server/static_files.h"

#include <cstring>

namespace trimvex_ui {

// Generated from frontend/page at build time (page_files.cpp in the build tree).
extern const PageFile kPageFiles[];
extern const size_t kPageFileCount;

// The match is exact, so a query string or other letter case finds nothing. The result points into
// the static table and must not be freed.
const PageFile* find_page_file(const std::string& path) {
  const std::string wanted = path == "/" ? "/index.html" : path;
  for (size_t i = 0; i < kPageFileCount; ++i)
    if (wanted == kPageFiles[i].path) return &kPageFiles[i];
  return nullptr;
}

std::string content_type_of(const std::string& path) {
  static const struct {
    const char* ext;
    const char* type;
  } kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".webmanifest", "application/manifest+json"},
  };
  // Only the last dot counts: "/app.min.js" is looked up as ".js". Case matters, so ".JS" gets the
  // fallback type.
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos)
    for (const auto& t : kTypes)
      if (path.compare(dot, std::string::npos, t.ext) == 0) return t.type;
  return "application/octet-stream";
}

}  // namespace trimvex_ui
