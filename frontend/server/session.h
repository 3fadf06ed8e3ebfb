// The running front end's state and everything the page can ask of it: the rows, the work on
// them, applying results and taking them back, the journal, settings and presets. The HTTP
// routes translate requests into these calls; nothing here knows of HTTP.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "frontend/server/image_compare.h"
#include "frontend/server/journal.h"
#include "frontend/server/json.h"
#include "frontend/server/presets.h"
#include "frontend/server/result_spool.h"
#include "frontend/server/row_table.h"
#include "frontend/server/user_folders.h"
#include "frontend/server/work_queue.h"
#include "trimvex/trimvex.h"

namespace trimvex_ui {

// How a call about some rows or entries ended, one line each.
struct ItemResult {
  std::string id;  // the row's id (as text) or the journal entry's
  std::string state;
  std::string error;
};

// A file's bytes for the page.
struct FileAnswer {
  int status = 200;     // 404 when there is no such thing, 409 when the file changed
  std::string error;
  std::vector<uint8_t> bytes;
  std::string type;     // "image/png", "image/jpeg", ...
  std::string name;     // for a download
};

class Session {
 public:
  explicit Session(const UserFolders& folders);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // False with the reason when the cache or the data folder cannot be used.
  bool usable(std::string& error) const;

  RowTable& table() { return table_; }

  void write_state(JsonWriter& out);
  void write_rows(JsonWriter& out, size_t from, size_t count);
  void write_journal_summary(JsonWriter& out);
  void write_journal(JsonWriter& out);
  // How many page streams are open (a second start opens the browser only when none is).
  std::atomic<int>& listeners() { return listeners_; }

  // Files as rows; folders are walked in the background and their rows appear as found.
  size_t add_paths(const std::vector<std::string>& paths, std::vector<std::pair<std::string, std::string>>& errors);
  // An image dropped on the page: optimised from memory, its result only downloadable.
  bool add_upload(const std::string& name, std::vector<uint8_t> bytes, Row& row, std::string& error);

  FileAnswer original(uint64_t id);
  FileAnswer result(uint64_t id);
  bool compare(uint64_t id, JsonWriter& out, int& status, std::string& error);
  FileAnswer difference(uint64_t id, size_t frame);
  bool frames(uint64_t id, JsonWriter& out, int& status, std::string& error);

  std::vector<ItemResult> apply(const std::vector<uint64_t>& ids);
  std::vector<ItemResult> revert(const std::vector<uint64_t>& ids);
  std::vector<ItemResult> rerun(const std::vector<uint64_t>& ids, const trimvex::Settings* settings);
  std::vector<ItemResult> remove(const std::vector<uint64_t>& ids);
  // Every live row's id, or those the selection names.
  std::vector<uint64_t> all_ids() const { return table_.ids(); }

  void pause();
  void resume();
  void cancel();
  // threads: how many threads one image may use, 0 = the cores shared out over the files.
  void set_concurrency(int files, int threads, bool background);
  int most_files() const;
  void set_settings(const trimvex::Settings& settings, bool apply_when_done, bool rerun);

  Presets& presets() { return presets_; }

  std::vector<ItemResult> journal_revert(const std::vector<std::string>& ids);
  std::vector<ItemResult> journal_save_beside(const std::vector<std::string>& ids);
  void journal_empty();
  void journal_limit(uint64_t bytes);

  // Stops the walks and the work: waiting rows stay waiting, the files under way are waited for
  // up to wait_ms; false when some are still running (the caller may then end the process, whose
  // cache folder is already removed).
  bool shut_down(int wait_ms);
  // Removes the cache folder now (for a process that ends without waiting for its workers).
  void drop_cache() { spool_.remove_all(); }

 private:
  trimvex::Settings settings_for_work(const Row& row);
  void queue_row(uint64_t id);
  void process(uint64_t id);
  ItemResult apply_row(uint64_t id);
  ItemResult revert_row(uint64_t id);
  ItemResult revert_entry(const JournalEntry& entry, uint64_t row_id);
  void journal_trimmed(const std::vector<JournalEntry>& removed);
  void publish_journal();
  void remember_choices();
  void write_concurrency(JsonWriter& out);
  void walk_folders();  // the walker thread: folders in the order they were added
  void walk(const std::string& folder);
  bool add_file(const std::string& path, bool from_walk, std::string& error);
  uint64_t row_for_path(const std::string& path) const;
  // A row's original or result bytes as an answer to the page (404 and the reason when none).
  FileAnswer file_answer(uint64_t id, bool want_result);
  bool original_bytes(const Row& row, std::vector<uint8_t>& bytes, std::string& error, int& status);
  bool result_bytes(const Row& row, std::vector<uint8_t>& bytes, std::string& error, int& status);

  UserFolders folders_;
  // The files under way share one memory budget, as a command-line run's do.
  trimvex::SharedMemoryBudget budget_;
  RowTable table_;
  ResultSpool spool_;
  Journal journal_;
  Presets presets_;
  WorkQueue queue_;

  mutable std::mutex mutex_;  // what follows
  trimvex::Settings settings_;
  bool apply_when_done_ = false;
  RememberedChoices choices_;
  std::unordered_map<std::string, uint64_t> path_rows_;
  std::deque<std::string> folders_to_walk_;
  std::condition_variable walk_wake_;
  std::thread walker_;
  std::atomic<int> image_threads_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<int> listeners_{0};

  std::mutex compare_mutex_;  // one comparison at a time: each decodes two whole images
  std::map<uint64_t, std::pair<uint64_t, Comparison>> comparisons_;  // id -> generation, result
};

}  // namespace trimvex_ui
