// Results not yet applied, and images dropped on the page, wait in a private cache folder rather
// than in memory: a table of thousands of rows holds rows, not images. The folder is this run's
// own (a fresh subfolder) and is removed when the program ends.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace trimvex_ui {

class ResultSpool {
 public:
  // Makes a fresh private folder under parent; valid() tells whether that worked.
  explicit ResultSpool(const std::string& parent);
  ~ResultSpool();
  ResultSpool(const ResultSpool&) = delete;
  ResultSpool& operator=(const ResultSpool&) = delete;

  bool valid() const { return !folder_.empty(); }
  const std::string& folder() const { return folder_; }

  // Stores the bytes under a name made of the key; returns the file's path (empty on failure)
  // and the bytes' SHA-256.
  std::string store(const std::string& key, const std::vector<uint8_t>& bytes, std::string& sha256);
  // Reads a stored file back, only when its bytes still have the hash they were stored with.
  bool load(const std::string& file, const std::string& sha256, std::vector<uint8_t>& bytes) const;
  void drop(const std::string& file);
  // Removes every stored file and the folder itself (also done when the spool ends).
  void remove_all();

 private:
  std::string folder_;
};

}  // namespace trimvex_ui
