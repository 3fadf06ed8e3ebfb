/*
 * Keeps byte blocks as files in a private folder with a random name, one folder per spool. The
 * constructor first clears old leftovers under the parent, then makes its own folder; folder_
 * stays empty if any of that fails, and store() then returns an empty path. store() gives the
 * caller a path and a hash, and both must be kept, because load() needs them to read the bytes
 * back and check them.
 */
#include "frontend/server/result_spool.h"

#include <chrono>

#include "core/platform/file_replace.h"
#include "core/platform/platform.h"
#include "core/platform/system_random.h"
#include "core/platform/user_files.h"
#include "trimvex/trimvex.h"

namespace trimvex_ui {

namespace {

// A run that ended without cleaning up (killed, or a crash) leaves its folder; one untouched for a
// day belongs to no running program.
void remove_abandoned_runs(const std::string& parent) {
  std::vector<platform::FolderEntry> runs;
  if (!platform::list_folder(parent, runs)) return;
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  for (const platform::FolderEntry& run : runs) {
    // Only folders with the prefix that the constructor gives are touched; anything else under the
    // parent is left alone.
    if (!run.folder || run.name.compare(0, 4, "run-") != 0) continue;
    const std::string folder = platform::join_path(parent, run.name);
    const platform::FileTime changed = platform::file_mtime(folder);
    // A folder whose time cannot be read is left, and so is one dated in the future, for which the
    // difference is negative.
    if (!changed.valid() || now - changed.seconds < 24 * 3600) continue;
    std::vector<platform::FolderEntry> files;
    platform::list_folder(folder, files);
    for (const platform::FolderEntry& f : files)
      if (f.file) platform::remove_file(platform::join_path(folder, f.name));
    platform::remove_empty_folder(folder);
  }
}

}  // namespace

ResultSpool::ResultSpool(const std::string& parent) {
  if (parent.empty() || !platform::make_private_folder(parent)) return;
  remove_abandoned_runs(parent);
  uint8_t random[8];
  if (!platform::system_random(random, sizeof random)) return;
  std::string name = "run-";
  static const char kHex[] = "0123456789abcdef";
  // Each byte gives two hex digits, high half first: 0xa7 adds "a7", so the eight bytes make
  // sixteen digits.
  for (uint8_t b : random) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  const std::string folder = platform::join_path(parent, name);
  if (platform::make_private_folder(folder)) folder_ = folder;
}

ResultSpool::~ResultSpool() { remove_all(); }

void ResultSpool::remove_all() {
  if (folder_.empty()) return;
  std::vector<platform::FolderEntry> entries;
  platform::list_folder(folder_, entries);
  for (const platform::FolderEntry& e : entries) platform::remove_file(platform::join_path(folder_, e.name));
  platform::remove_empty_folder(folder_);
  // Clearing the name makes a second call do nothing, so the destructor can follow an explicit
  // remove_all(), and a later store() fails instead of writing into a folder that is gone.
  folder_.clear();
}

// The key goes into the file name as it is, so storing again under the same key aims at the same
// file. sha256 is set only on success.
std::string ResultSpool::store(const std::string& key, const std::vector<uint8_t>& bytes, std::string& sha256) {
  if (folder_.empty()) return "";
  const std::string file = platform::join_path(folder_, key + ".bin");
  if (!platform::write_private_file(file, bytes)) return "";
  sha256 = trimvex::content_sha256(bytes);
  return file;
}

bool ResultSpool::load(const std::string& file, const std::string& sha256, std::vector<uint8_t>& bytes) const {
  if (file.empty() || !platform::read_file(file, bytes)) return false;
  if (trimvex::content_sha256(bytes) != sha256) {
    // On a mismatch the bytes are emptied, so a caller that overlooks the false does not go on
    // with altered content.
    bytes.clear();
    return false;
  }
  return true;
}

void ResultSpool::drop(const std::string& file) {
  if (!file.empty()) platform::remove_file(file);
}

}  // namespace trimvex_ui
