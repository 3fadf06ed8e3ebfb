/*
 * Lists one folder as a JSON object. The path is settled and checked and the entries are read
 * before the first write, so out is untouched when the answer is false. The entries are then
 * filtered, sorted, cut to a limit and written, in that order.
 */
#include "frontend/server/folder_browser.h"

#include <algorithm>

#include "core/platform/platform.h"
#include "core/platform/user_files.h"
#include "frontend/server/image_header.h"

namespace trimvex_ui {
namespace {

constexpr size_t kMostEntries = 20000;

bool less_name(const std::string& a, const std::string& b) {
  // Case folded for ASCII, then as bytes: the order a file chooser shows.
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = char(std::tolower(static_cast<unsigned char>(a[i]))), y = char(std::tolower(static_cast<unsigned char>(b[i])));
    if (x != y) return x < y;
  }
  // When one name is the start of the other, the shorter comes first. Names that differ only in
  // case fall back to their bytes, so "A.png" comes before "a.png" and the order does not depend
  // on how the folder was read.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

bool browse_folder(const std::string& given, JsonWriter& out, std::string& error, bool show_hidden) {
  std::string path = given.empty() ? platform::home_dir() : platform::absolute_path(given);
  if (path.empty()) path = platform::file_system_roots().front();
  if (platform::path_kind(path) != platform::PathKind::kDirectory) {
    error = "no such folder";
    return false;
  }
  std::vector<platform::FolderEntry> entries;
  if (!platform::list_folder(path, entries)) {
    error = "the folder cannot be read";
    return false;
  }
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const platform::FolderEntry& e) {
                                 // Drops what is neither folder nor file, and names with a leading
                                 // dot unless show_hidden is set.
                                 return (!e.folder && !e.file) || (!show_hidden && !e.name.empty() && e.name[0] == '.');
                               }),
                entries.end());
  std::sort(entries.begin(), entries.end(), [](const platform::FolderEntry& a, const platform::FolderEntry& b) {
    if (a.folder != b.folder) return a.folder;
    return less_name(a.name, b.name);
  });
  // Cutting after the sort favours the folders: of 500 folders and 20000 files, the last 500 files
  // go, and "truncated" tells the page so.
  const bool truncated = entries.size() > kMostEntries;
  if (truncated) entries.resize(kMostEntries);
  out.begin_object();
  out.key("path").value(path);
  const std::string parent = platform::parent_folder(path);
  out.key("parent");
  // A null parent marks a path that has no folder above it.
  if (parent.empty()) out.null();
  else out.value(parent);
  out.key("roots").begin_array();
  for (const std::string& root : platform::file_system_roots()) out.value(root);
  out.end_array();
  out.key("home").value(platform::home_dir());
  out.key("truncated").value(truncated);
  out.key("entries").begin_array();
  for (const platform::FolderEntry& e : entries) {
    out.begin_object();
    out.key("name").value(e.name);
    out.key("path").value(platform::join_path(path, e.name));
    out.key("dir").value(e.folder);
    out.key("image").value(e.file && image_name(e.name));
    out.key("size").value(e.size);
    out.end_object();
  }
  out.end_array();
  out.end_object();
  return true;
}

}  // namespace trimvex_ui
