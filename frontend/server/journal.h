// The journal: the original of every file the front end replaced, kept in the user's data folder
// so that a revert works after a restart too. Each entry is its original's bytes and a record
// (path, size, time, SHA-256, and the state of the file that replaced it), each file written
// private to the user through a new file renamed into place. A record is written before the file
// is replaced ("pending") and settled after, so an interrupted run leaves nothing unaccounted.
// The user sets a limit on the originals' total size; the oldest entries go first.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "trimvex/trimvex.h"

namespace trimvex_ui {

struct JournalEntry {
  std::string id;
  std::string path;
  uint64_t bytes = 0;         // the original's size
  uint64_t result_bytes = 0;  // the file that replaced it
  std::string time;           // when it was applied (UTC, ISO 8601)
  int64_t order = 0;          // when it was applied, for oldest-first
  std::string sha256;         // the original's
  int64_t original_mtime_ns = -1;
  trimvex::FileStamp result;  // the file that replaced it, as written
  std::string state;          // "pending", "applied", "edited" (the file changed since: no revert)
};

class Journal {
 public:
  // Reads the entries in folder (made private when it is new); pending ones are settled by looking
  // at the files they name.
  Journal(const std::string& folder, uint64_t limit_bytes);

  bool valid() const { return valid_; }
  uint64_t limit() const;
  uint64_t bytes() const;
  size_t size() const;
  std::vector<JournalEntry> entries() const;
  bool find(const std::string& id, JournalEntry& out) const;

  // Sets the limit; entries over it go, oldest first (their paths in removed).
  void set_limit(uint64_t bytes, std::vector<JournalEntry>& removed);

  // Keeps the original that is about to be replaced: its bytes and a pending record. False with
  // the reason when it cannot be kept (then the file must not be replaced); a file larger than
  // the limit alone is not taken.
  bool begin(const std::string& path, const std::vector<uint8_t>& original, const std::string& original_sha256,
             int64_t original_mtime_ns, uint64_t result_bytes, const std::string& result_sha256, JournalEntry& entry,
             std::string& error);
  // The replacement happened: the entry is applied; entries over the limit go (removed).
  void commit(JournalEntry& entry, const trimvex::FileStamp& result, std::vector<JournalEntry>& removed);
  // The replacement did not happen: the entry goes.
  void abandon(const JournalEntry& entry);

  // The original's bytes, only when they still have their hash.
  bool original(const JournalEntry& entry, std::vector<uint8_t>& bytes) const;
  void mark_edited(const std::string& id);
  // The original is back (or no longer wanted): the entry and its bytes go.
  void remove(const std::string& id);
  // Every entry goes.
  void empty();

 private:
  std::string record_path(const std::string& id) const;
  std::string original_path(const std::string& id) const;
  bool write_record(const JournalEntry& entry) const;
  void settle_pending(JournalEntry& entry);
  void trim(const std::string& keep, std::vector<JournalEntry>& removed);  // under the lock
  void erase(const std::string& id);                                      // under the lock

  std::string folder_;
  bool valid_ = false;
  uint64_t limit_ = 0;
  mutable std::mutex mutex_;
  std::vector<JournalEntry> entries_;  // oldest first
  int64_t last_order_ = 0;
};

}  // namespace trimvex_ui
