/*
 * Runs the batch behind the page: it takes in files, folders and dropped images, has them
 * optimised by queue workers, and writes results over the files or puts originals back. A row goes
 * from add_file or add_upload through the queue to process, which leaves its result in the spool;
 * apply_row then replaces the file after the journal has taken the original, and revert_row undoes
 * that. Row states change inside table_.update, whose lock makes each test and change one step. A
 * row's generation number tells current work from outdated work. mutex_ guards the settings, the
 * path index and the folders to walk, and may be held while the table's lock is taken, so table
 * callbacks must not take it.
 */
#include "frontend/server/session.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/platform/file_replace.h"
#include "core/platform/platform.h"
#include "core/platform/user_files.h"
#include "frontend/server/folder_browser.h"
#include "frontend/server/image_decode.h"
#include "frontend/server/image_header.h"
#include "frontend/server/settings_json.h"
#include "trimvex/trimvex.h"

namespace trimvex_ui {
namespace {

// A table beyond this many rows would hold the page up more than it helps anyone.
constexpr size_t kMostRows = 200000;

// The kind comes from looking at the bytes, not from a file name. An animated PNG is served as
// image/png, and an unrecognised kind as plain binary data.
const char* mime_of(const std::string& kind) {
  if (kind == "jpeg") return "image/jpeg";
  if (kind == "png" || kind == "apng") return "image/png";
  if (kind == "webp") return "image/webp";
  return "application/octet-stream";
}

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of(
#ifdef _WIN32
      "\\/"
#else
      "/"
#endif
  );
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether pixels were kept: a lossless mode, and no setting that changes pixels on purpose.
bool kept_every_pixel(const std::string& mode, const trimvex::Settings& s) {
  // These settings alter the picture on purpose, so they rule out the claim even when the mode's
  // name says lossless.
  if (s.resize || s.srgb || s.noalpha || s.rotate) return false;
  return mode.find("lossless") != std::string::npos || mode.find("unchanged") != std::string::npos;
}

RowState state_of(const trimvex::Result& r) {
  switch (r.outcome) {
    case trimvex::Outcome::rewritten: return RowState::kReady;
    case trimvex::Outcome::kept: return RowState::kKept;
    case trimvex::Outcome::skipped: return RowState::kSkipped;
    case trimvex::Outcome::refused: return RowState::kRefused;
    case trimvex::Outcome::failed: return RowState::kFailed;
  }
  // Reached only by a value outside the listed outcomes; such a result counts as failed.
  return RowState::kFailed;
}

std::string id_text(uint64_t id) { return std::to_string(id); }

ItemResult item(uint64_t id, const std::string& state, const std::string& error) {
  return ItemResult{id_text(id), state, error};
}

std::string notice_fields(const std::string& text) {
  std::string fields = "\"text\":";
  append_json_string(fields, text);
  return fields;
}

int default_files() {
  const unsigned cores = platform::hardware_threads();
  // Stays within 1 to 64: a platform that reports 0 hardware threads gives 1, and one with 96
  // gives 64.
  return int(std::max(1u, std::min(cores, 64u)));
}

}  // namespace

Session::Session(const UserFolders& folders)
    : folders_(folders),
      spool_(folders.cache),
      journal_(folders.journal, read_choices(folders.data).journal_limit),
      presets_(folders.data),
      queue_([this](uint64_t id) { process(id); }) {
  choices_ = read_choices(folders.data);
  settings_ = choices_.settings;
  // Only the upper end is limited here. A value of 0 stays 0 and means that settings_for_work
  // shares the cores out itself.
  image_threads_ = std::min(choices_.threads, most_files());
  // A remembered count of 0 or less means no choice was made, so the machine's default is used. A
  // count saved on a larger machine is cut to what this one allows.
  queue_.set_concurrency(choices_.files > 0 ? std::min(choices_.files, most_files()) : default_files(),
                         choices_.background);
}

// A negative wait means the queue is stopped on this thread, so its stop call has returned before
// the members are destroyed.
Session::~Session() { shut_down(-1); }

bool Session::usable(std::string& error) const {
  if (!spool_.valid()) {
    error = "the cache folder (" + folders_.cache + ") cannot be used";
    return false;
  }
  if (!journal_.valid()) {
    error = "the journal's folder (" + folders_.journal + ") cannot be used";
    return false;
  }
  return true;
}

int Session::most_files() const { return default_files(); }

// Stops the walker first, so that no more rows come from folders, then releases waiting readers
// and stops the queue. Returns false when a row was still being worked on, applied or reverted
// after wait_ms.
bool Session::shut_down(int wait_ms) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so the walker cannot test the flag, miss the notification and then sleep
    // on.
    stopping_ = true;
    walk_wake_.notify_all();
  }
  // Joined with the lock released, because the walker needs mutex_ to add a row and to leave its
  // loop.
  if (walker_.joinable()) walker_.join();
  table_.wake_all();
  if (wait_ms < 0) {
    queue_.stop();
    return true;
  }
  // The files under way may take long; the caller need not wait for them all.
  std::thread stopper([this] { queue_.stop(); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (std::chrono::steady_clock::now() < until) {
    // Looks every 20 ms for rows that are working or busy. Busy rows count because an apply or
    // revert may be in the middle of writing a file.
    if (table_.select([](const Row& r) { return r.state == RowState::kWorking || r.busy; }).empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const bool idle = table_.select([](const Row& r) { return r.state == RowState::kWorking || r.busy; }).empty();
  if (idle) {
    stopper.join();
  } else {
    stopper.detach();  // the process ends without it
  }
  return idle;
}

// ---- state ----------------------------------------------------------------------------------

void Session::write_journal_summary(JsonWriter& out) {
  out.begin_object();
  out.key("bytes").value(journal_.bytes());
  out.key("limit").value(journal_.limit());
  out.key("entries").value(uint64_t(journal_.size()));
  out.key("folder").value(folders_.journal);
  out.end_object();
}

void Session::write_state(JsonWriter& out) {
  trimvex::Settings settings;
  bool apply_when_done = false;
  {
    // Copies both values in one locked step, so they belong together, and lets go of the lock
    // before the slower JSON writing and the calls to the other parts.
    std::lock_guard<std::mutex> lock(mutex_);
    settings = settings_;
    apply_when_done = apply_when_done_;
  }
  out.begin_object();
  out.key("version").value(trimvex::version());
  out.key("settings");
  write_settings(out, settings);
  out.key("command_line").value(command_line_of(settings));
  out.key("presets");
  write_presets(out, presets_.all());
  out.key("concurrency");
  write_concurrency(out);
  out.key("apply_when_done").value(apply_when_done);
  out.key("paused").value(queue_.paused());
  out.key("journal");
  write_journal_summary(out);
  out.key("totals");
  write_totals(out, table_.totals());
  out.key("seq").value(table_.seq());
  out.end_object();
}

void Session::write_rows(JsonWriter& out, size_t from, size_t count) {
  size_t total = 0;
  uint64_t seq = 0;
  // The rows, the total and the number come from one locked call, so asking for changes after this
  // number misses nothing that happened since the snapshot.
  const std::vector<Row> rows = table_.page(from, count, total, seq);
  out.begin_object();
  out.key("rows").begin_array();
  for (const Row& r : rows) write_row(out, r);
  out.end_array();
  out.key("total").value(uint64_t(total));
  out.key("seq").value(seq);
  out.end_object();
}

void Session::write_journal(JsonWriter& out) {
  const std::vector<JournalEntry> entries = journal_.entries();
  out.begin_object();
  out.key("entries").begin_array();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {  // newest first
    const JournalEntry& e = *it;
    out.begin_object();
    out.key("id").value(e.id);
    out.key("path").value(e.path);
    out.key("name").value(base_name(e.path));
    out.key("bytes").value(e.bytes);
    out.key("result_bytes").value(e.result_bytes);
    out.key("time").value(e.time);
    out.key("sha256").value(e.sha256);
    out.key("state").value(e.state);
    out.end_object();
  }
  out.end_array();
  out.key("bytes").value(journal_.bytes());
  out.key("limit").value(journal_.limit());
  out.key("folder").value(folders_.journal);
  out.end_object();
}

void Session::publish_journal() {
  JsonWriter w;
  write_journal_summary(w);
  // publish puts the fields inside an object of its own, so they are passed as a bare name and
  // value without outer braces.
  table_.publish("journal", "\"journal\":" + w.text());
}

void Session::remember_choices() {
  RememberedChoices c;
  {
    // Takes mutex_ itself, so callers must have released it. Only the settings need it here; the
    // other choices are read from the members that hold them.
    std::lock_guard<std::mutex> lock(mutex_);
    c.settings = settings_;
  }
  c.files = queue_.files();
  c.threads = image_threads_;
  c.background = queue_.background();
  c.journal_limit = journal_.limit();
  write_choices(folders_.data, c);
}

// ---- adding rows ----------------------------------------------------------------------------

uint64_t Session::row_for_path(const std::string& path) const {
  // Gives 0 for a path without a row, which cannot clash with a real id since ids start at 1.
  // Dropped images are not in this index.
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = path_rows_.find(path);
  return it == path_rows_.end() ? 0 : it->second;
}

trimvex::Settings Session::settings_for_work(const Row& row) {
  // Starts from the settings copied when the row was queued, so a later change of the global
  // settings does not reach work already waiting.
  trimvex::Settings s = row.queued_settings;
  // Unless the user says, one file at a time gets every core and several files share them.
  const int files = std::max(1, queue_.files());
  const int cores = int(std::max(1u, platform::hardware_threads()));
  const int threads = image_threads_;
  // With 8 cores and 3 files at a time each file gets 8 / 3 = 2 threads; with 4 cores and 8 files
  // the division gives 0 and is raised to 1. A count chosen by the user replaces the division, and
  // 32 is the ceiling either way.
  s.threads = std::max(1, std::min(32, threads > 0 ? threads : cores / files));
  // Points at the session's one budget, so files worked on at the same time draw on the same
  // allowance rather than one each.
  s.memory_budget = &budget_;
  return s;
}

bool Session::add_file(const std::string& path, bool from_walk, std::string& error) {
  if (!image_name(path)) {
    error = "not a .png, .jpg, .jpeg or .webp file";
    return false;
  }
  Row row;
  row.path = path;
  row.name = base_name(path);
  row.folder = platform::parent_folder(path);
  const int32_t size = platform::file_size(path);
  // Size 0 stands for an empty file as well as for one whose size is not known yet; process
  // replaces it once the optimiser reports the input size.
  row.bytes_in = size > 0 ? uint64_t(size) : 0;
  if (size < 0) {
    // Two gigabytes and more read as negative: the identity tells the size.
    const platform::FileIdentity id = platform::file_identity(path);
    if (id.valid) row.bytes_in = id.size;
  }
  {
    // The lock is held from the duplicate test to the queue push. The walker and a request can
    // offer the same path at once, and splitting the steps would let both add a row.
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_rows_.count(path)) {
      error = "already in the table";
      return false;
    }
    // Counts rows that have a path, so dropped images do not use up the limit and removing a
    // file's row makes room again.
    if (path_rows_.size() >= kMostRows) {
      // walk() recognises this message by its opening words, so the two must change together.
      error = "the table holds " + std::to_string(kMostRows) + " rows already";
      return false;
    }
    row.queued_settings = settings_;
    const uint64_t id = table_.add(row);
    path_rows_[path] = id;
    queue_.push(id);
  }
  (void)from_walk;
  return true;
}

size_t Session::add_paths(const std::vector<std::string>& paths,
                          std::vector<std::pair<std::string, std::string>>& errors) {
  size_t added = 0;
  std::vector<std::string> folders;
  for (const std::string& given : paths) {
    // Made absolute before anything else, because the index compares paths as text. Errors still
    // carry the path as it was given, so the caller can match them to its request.
    const std::string path = platform::absolute_path(given);
    switch (platform::path_kind(path)) {
      // A folder counts as one added item here, however many images it holds; its rows appear
      // later, from the walker thread.
      case platform::PathKind::kDirectory: folders.push_back(path); ++added; break;
      case platform::PathKind::kFile: {
        std::string error;
        if (add_file(path, false, error)) ++added;
        else errors.emplace_back(given, error);
        break;
      }
      case platform::PathKind::kMissing: errors.emplace_back(given, "no such file or folder"); break;
      case platform::PathKind::kOther: errors.emplace_back(given, "neither a file nor a folder"); break;
    }
  }
  if (!folders.empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested under the lock that shut_down uses to set the flag, so no walker is started after
    // shut_down has looked for one to join.
    if (!stopping_) {
      folders_to_walk_.insert(folders_to_walk_.end(), folders.begin(), folders.end());
      // One thread is started with the first folder and then serves later ones, so folders are
      // walked one after another.
      if (!walker_.joinable()) walker_ = std::thread([this] { walk_folders(); });
      walk_wake_.notify_one();
    }
  }
  return added;
}

void Session::walk_folders() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    walk_wake_.wait(lock, [&] { return stopping_ || !folders_to_walk_.empty(); });
    if (stopping_) return;
    // Copied rather than referenced: the entry is popped at once, and add_paths may change the
    // list while the folder is walked.
    const std::string folder = folders_to_walk_.front();
    folders_to_walk_.pop_front();
    lock.unlock();  // adding the rows takes the lock
    walk(folder);
    lock.lock();
  }
}

void Session::walk(const std::string& folder) {
  {
    size_t found = 0;
    const bool walked = platform::walk_tree(folder, [&](const std::string& entry) {
      // Returning false ends the walk and returning true goes on to the next entry, so true is
      // also the answer for entries that are passed over.
      if (stopping_) return false;
      // The front end's own folders are never its work.
      if ((!folders_.cache.empty() && entry.compare(0, folders_.cache.size(), folders_.cache) == 0) ||
          (!folders_.data.empty() && entry.compare(0, folders_.data.size(), folders_.data) == 0))
        return true;
      if (!image_name(entry) || platform::path_kind(entry) != platform::PathKind::kFile) return true;
      // A file already in the table is passed over without a word, since walking the same folder
      // twice is ordinary. Only the full table ends the walk, as no later file could be added
      // either.
      std::string error;
      if (add_file(entry, true, error)) {
        ++found;
      } else if (error.rfind("the table holds", 0) == 0) {
        table_.publish("notice", notice_fields(folder + ": not walked to its end: " + error));
        return false;
      }
      return true;
    });
    if (!walked) table_.publish("notice", notice_fields(folder + ": the folder cannot be read"));
    else if (found == 0 && !stopping_)
      table_.publish("notice", notice_fields(folder + ": no new .png, .jpg or .jpeg files in this folder"));
  }
}

bool Session::add_upload(const std::string& name, std::vector<uint8_t> bytes, Row& out, std::string& error) {
  // Judged by content, so a wrongly named image is accepted and another file with an image's name
  // is turned away before anything is stored.
  const ImageHeader header = look_at_bytes(bytes);
  if (header.kind == "unknown") {
    error = "not a PNG, JPEG or WebP image";
    return false;
  }
  Row row;
  row.name = name.empty() ? "dropped image" : base_name(name);
  row.uploaded = true;
  row.bytes_in = bytes.size();
  row.kind = header.kind;
  row.width = header.width;
  row.height = header.height;
  row.frames = header.frames;
  // The hash start and the table's number form the key. Adding the row moves that number on, so
  // the same image dropped again afterwards gets a key of its own.
  std::string key = "upload-" + trimvex::content_sha256(bytes).substr(0, 16) + "-" + std::to_string(table_.seq());
  // result_sha256 is only borrowed to receive the stored bytes' hash. It is cleared below, since a
  // fresh row has no result and a leftover hash would suggest one.
  row.original_file = spool_.store(key, bytes, row.result_sha256);
  if (row.original_file.empty()) {
    error = "the image could not be held in the cache folder";
    return false;
  }
  row.stamp.sha256 = row.result_sha256;  // the upload's own hash, checked when it is read back
  row.result_sha256.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    row.queued_settings = settings_;
  }
  const uint64_t id = table_.add(row);
  queue_.push(id);
  // Read back for the id and number the table gave it. The row is already in the queue by now, so
  // the copy may show it as working.
  table_.get(id, out);
  return true;
}

// ---- the work -------------------------------------------------------------------------------

void Session::queue_row(uint64_t id) { queue_.push(id); }

// Claims the row, optimises with no lock held, then stores the outcome only if the row still wants
// it. The row can be cancelled, removed or queued again in the meantime.
void Session::process(uint64_t id) {
  Row row;
  uint64_t generation = 0;
  if (stopping_) return;
  const bool take = table_.update(id, [&](Row& r) {
    // Testing and claiming are one step under the table's lock, so a row that is queued twice or
    // was cancelled while waiting is worked on at most once.
    if (r.state != RowState::kQueued) return false;
    r.state = RowState::kWorking;
    r.reason.clear();
    generation = r.generation;
    row = r;
    return true;
  });
  if (!take || row.id == 0) return;
  const trimvex::Settings settings = settings_for_work(row);

  trimvex::Result result;
  trimvex::FileStamp stamp;
  double seconds = 0;
  ImageHeader header;
  if (row.uploaded) {
    std::vector<uint8_t> original;
    if (!spool_.load(row.original_file, row.stamp.sha256, original)) {
      result.outcome = trimvex::Outcome::failed;
      result.error = "the dropped image is no longer held";
    } else {
      header = look_at_bytes(original);
      const auto start = std::chrono::steady_clock::now();
      trimvex::Settings in_memory = settings;
      // A dropped image has no file whose time could be kept.
      in_memory.keep_time = false;
      result = trimvex::optimise(original, in_memory);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  } else {
    header = look_at_file(row.path);
    // Shows the kind and dimensions while the long work is still to come. The generation test
    // keeps an outdated run from writing into a row that was queued again.
    table_.update(id, [&](Row& r) {
      if (r.generation != generation) return false;
      r.kind = header.kind;
      r.width = header.width;
      r.height = header.height;
      r.frames = header.frames;
      return true;
    });
    trimvex::PreparedFile prepared = trimvex::prepare_file(row.path, settings);
    seconds = prepared.seconds;
    stamp = prepared.stamp;
    result = std::move(prepared);
  }

  std::string result_file, result_sha;
  if (result.smaller && !result.data.empty()) {
    // The generation is part of the name, so a late result of an earlier run cannot land on the
    // newer run's: row 7 writes result-7-0 first and result-7-1 after a re-run.
    result_file = spool_.store("result-" + std::to_string(id) + "-" + std::to_string(generation), result.data,
                               result_sha);
    if (result_file.empty()) {
      // Must come before state_of reads the outcome, or the row would be offered as ready with no
      // result behind it.
      result.outcome = trimvex::Outcome::failed;
      result.smaller = false;
      result.error = "the result could not be held in the cache folder";
    }
  }
  // Swapping with an empty vector gives the memory back now; clear() may keep the capacity for the
  // rest of the call.
  std::vector<uint8_t>().swap(result.data);

  bool kept = false;
  const RowState state = state_of(result);
  table_.update(id, [&](Row& r) {
    // A run that began with generation 2 is refused once rerun or cancel has made it 3, even if
    // the row is working again under the new number.
    if (r.generation != generation || r.state != RowState::kWorking) return false;  // cancelled or queued again
    kept = true;
    ++r.run;
    r.state = state;
    if (header.kind != "unknown") r.kind = header.kind;
    else if (result.kind != trimvex::Kind::unknown) r.kind = trimvex::kind_name(result.kind);
    r.width = header.width;
    r.height = header.height;
    r.frames = header.frames;
    r.bytes_in = result.bytes_in ? result.bytes_in : r.bytes_in;
    r.has_result = state == RowState::kReady || state == RowState::kKept;
    // Only a ready row takes the optimiser's output size. For the others the output equals the
    // input, so a kept file shows no saving.
    r.bytes_out = state == RowState::kReady ? result.bytes_out : r.bytes_in;
    r.mode = result.mode;
    r.lossless = state == RowState::kKept || (state == RowState::kReady && kept_every_pixel(result.mode, settings));
    r.reason = result.error;
    r.seconds = seconds;
    // For a dropped image the stamp holds the hash its stored original is checked with, so
    // overwriting it would make that original unreadable.
    if (!r.uploaded) r.stamp = stamp;
    r.result_file = result_file;
    r.result_sha256 = result_sha;
    return true;
  });
  if (!kept) {
    // Nothing refers to this stored result when the row has moved on or is gone, so it is let go
    // here.
    spool_.drop(result_file);
    return;
  }
  bool apply_now = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read now rather than when the row was queued, so switching the option during a run counts
    // for files that finish afterwards.
    apply_now = apply_when_done_;
  }
  if (apply_now && state == RowState::kReady && !row.uploaded) apply_row(id);
}

// ---- apply and revert -----------------------------------------------------------------------

std::vector<ItemResult> Session::apply(const std::vector<uint64_t>& ids) {
  std::vector<ItemResult> out;
  for (uint64_t id : ids) out.push_back(apply_row(id));
  return out;
}

// Marks the row busy, checks the held result, replaces the file with the journal taking the
// original on the way, then records the new state. The file work runs outside the table's lock,
// and busy keeps other actions off the row meanwhile.
ItemResult Session::apply_row(uint64_t id) {
  Row row;
  std::string refusal;
  const bool found = table_.update(id, [&](Row& r) {
    row = r;
    if (r.busy) refusal = "already being applied or reverted";
    else if (r.uploaded) refusal = "a dropped image has no file to write: download its result";
    else if (r.state != RowState::kReady) refusal = std::string("nothing to apply (") + state_name(r.state) + ")";
    if (!refusal.empty()) return false;
    // The mark stays although the callback returns false, which only keeps the page from being
    // told. A second apply, a revert, a re-run and a removal are refused while it is set.
    r.busy = true;
    return false;  // nothing the page sees has changed yet
  });
  if (!found) return item(id, "", "no such row");
  if (!refusal.empty()) return item(id, state_name(row.state), refusal);

  // Each way out after the busy mark has to pass through here; a plain return would leave the row
  // locked against later actions.
  auto finish = [&](RowState state, const std::string& reason, const std::function<void(Row&)>& more) {
    table_.update(id, [&](Row& r) {
      r.busy = false;
      r.state = state;
      r.reason = reason;
      if (more) more(r);
      return true;
    });
    return item(id, state_name(state), reason);
  };

  std::vector<uint8_t> data;
  if (!spool_.load(row.result_file, row.result_sha256, data))
    return finish(RowState::kReady, "the held result is damaged or gone; re-run the file", nullptr);

  JournalEntry entry;
  std::string journal_error;
  bool journaled = false;
  // Hands the file's current bytes to the journal before they are replaced. The result tells
  // whether the journal took them, and journal_error holds the reason if not.
  const trimvex::BeforeReplace keep_original = [&](const std::vector<uint8_t>& current) {
    journaled = journal_.begin(row.path, current, row.stamp.sha256, row.stamp.mtime_ns, data.size(), row.result_sha256,
                               entry, journal_error);
    return journaled;
  };
  const trimvex::ApplyResult applied =
      trimvex::apply_prepared(row.path, data, row.stamp, row.queued_settings, keep_original);
  if (!applied.replaced) {
    // The file was not replaced, so the entry that had been begun describes nothing and is
    // withdrawn.
    if (journaled) journal_.abandon(entry);
    if (applied.changed) {
      // The result was made from content that is no longer on disk. It is dropped and the row
      // turns stale, so it cannot be applied over the newer file.
      spool_.drop(row.result_file);
      return finish(RowState::kStale, "changed on disk since its result was made; left as it is (re-run it)",
                    [](Row& r) {
                      r.result_file.clear();
                      r.result_sha256.clear();
                    });
    }
    // If the journal refused the original, its message is the real cause. Otherwise the error of
    // the replacing step is shown.
    return finish(RowState::kReady, journaled || journal_error.empty() ? applied.error : journal_error, nullptr);
  }
  std::vector<JournalEntry> removed;
  // Committing can push older originals out to stay under the limit; they come back in removed so
  // that their rows can be told.
  journal_.commit(entry, applied.stamp, removed);
  spool_.drop(row.result_file);
  // The row gets its journal id before journal_trimmed runs, since that matches rows by this id
  // and would otherwise pass over an entry trimmed at once. The spool copy can go because the file
  // on disk is now the result.
  const ItemResult done = finish(RowState::kApplied, "", [&](Row& r) {
    r.result_file.clear();
    r.result_sha256.clear();
    r.journal_id = entry.id;
    r.journal_time = entry.time;
  });
  journal_trimmed(removed);
  publish_journal();
  return done;
}

void Session::journal_trimmed(const std::vector<JournalEntry>& removed) {
  // The notice below names the first removed entry, so the list must not be empty from here on.
  if (removed.empty()) return;
  uint64_t bytes = 0;
  for (const JournalEntry& e : removed) {
    bytes += e.bytes;
    const uint64_t id = row_for_path(e.path);
    if (id)
      table_.update(id, [&](Row& r) {
        // The row for this path may hold a newer entry by now, or none. Only the row that still
        // points at the removed original loses its way back.
        if (r.journal_id != e.id) return false;
        r.journal_id.clear();
        r.journal_time.clear();
        r.reason = "its original left the journal (oldest first, to stay under the limit): it can no longer be reverted";
        return true;
      });
  }
  std::string text = "The journal stays under its limit: the " + std::to_string(removed.size()) +
                     " oldest original" + (removed.size() == 1 ? "" : "s") + " (" + std::to_string(bytes) +
                     " bytes) left it and can no longer be reverted: " + base_name(removed.front().path);
  if (removed.size() > 1) text += " and " + std::to_string(removed.size() - 1) + " more";
  table_.publish("notice", notice_fields(text));
}

std::vector<ItemResult> Session::revert(const std::vector<uint64_t>& ids) {
  std::vector<ItemResult> out;
  for (uint64_t id : ids) out.push_back(revert_row(id));
  return out;
}

// Refuses rows that are not applied or have lost their original, then holds the row busy while
// revert_entry writes the file.
ItemResult Session::revert_row(uint64_t id) {
  Row row;
  std::string refusal;
  const bool found = table_.update(id, [&](Row& r) {
    row = r;
    if (r.busy) refusal = "already being applied or reverted";
    else if (r.state != RowState::kApplied) refusal = std::string("nothing to revert (") + state_name(r.state) + ")";
    else if (r.journal_id.empty()) refusal = "its original is no longer in the journal";
    if (!refusal.empty()) return false;
    r.busy = true;
    return false;
  });
  if (!found) return item(id, "", "no such row");
  if (!refusal.empty()) return item(id, state_name(row.state), refusal);
  JournalEntry entry;
  if (!journal_.find(row.journal_id, entry)) {
    table_.update(id, [&](Row& r) {
      r.busy = false;
      // Forgetting the id makes later attempts stop at the refusal above without searching the
      // journal again.
      r.journal_id.clear();
      return true;
    });
    return item(id, "applied", "its original is no longer in the journal");
  }
  const ItemResult done = revert_entry(entry, id);
  // Only busy is cleared, so no new number is needed: revert_entry has already announced what the
  // page can see.
  table_.update(id, [&](Row& r) {
    r.busy = false;
    return false;
  });
  return done;
}

ItemResult Session::revert_entry(const JournalEntry& entry, uint64_t row_id) {
  // A row_id of 0 means that no row stands for the entry, for instance one from an earlier run.
  // The answer is then labelled with the entry's own id.
  const std::string id = row_id ? id_text(row_id) : entry.id;
  std::vector<uint8_t> original;
  if (!journal_.original(entry, original))
    return ItemResult{id, "applied", "the kept original is damaged or gone; the file is left as it is"};
  // The stamp recorded when the result was applied goes along, so a file edited since then is
  // reported as changed instead of being overwritten.
  const trimvex::ApplyResult restored =
      trimvex::restore_file(entry.path, original, entry.result, entry.original_mtime_ns);
  bool back = restored.replaced;
  if (!back && restored.changed) {
    // Already the original again (a revert interrupted after the write, say)?
    std::vector<uint8_t> now;
    if (platform::read_file(entry.path, now) && trimvex::content_sha256(now) == entry.sha256) back = true;
  }
  if (!back) {
    if (restored.changed) {
      // The entry is only marked and stays in the journal, because its original is still wanted
      // for saving beside the edited file.
      journal_.mark_edited(entry.id);
      const std::string reason =
          "changed since it was applied: left as it is; its original stays in the journal (save it beside the file)";
      if (row_id)
        table_.update(row_id, [&](Row& r) {
          r.reason = reason;
          return true;
        });
      publish_journal();
      return ItemResult{id, "applied", reason};
    }
    return ItemResult{id, "applied", restored.error};
  }
  // Done only once the original is back on disk. Removing the entry earlier could lose the only
  // copy if the write failed.
  journal_.remove(entry.id);
  if (row_id)
    table_.update(row_id, [&](Row& r) {
      r.state = RowState::kReverted;
      r.reason.clear();
      r.journal_id.clear();
      r.journal_time.clear();
      // Without a result the totals count the input size as output, so the reverted file no longer
      // adds to what was saved.
      r.has_result = false;
      r.bytes_out = r.bytes_in = original.size();
      // The file as it now is, should the row be run again.
      r.stamp = trimvex::FileStamp();
      return true;
    });
  publish_journal();
  return ItemResult{id, "reverted", ""};
}

std::vector<ItemResult> Session::journal_revert(const std::vector<std::string>& ids) {
  std::vector<ItemResult> out;
  for (const std::string& entry_id : ids) {
    JournalEntry entry;
    if (!journal_.find(entry_id, entry)) {
      out.push_back(ItemResult{entry_id, "", "no such journal entry"});
      continue;
    }
    // A row of this run that holds the entry is reverted as a row (its state follows).
    const uint64_t row_id = row_for_path(entry.path);
    Row row;
    // A matching path is not enough, as the row may hold a later entry for the same file. Going
    // through the row also gives this revert its busy protection.
    if (row_id && table_.get(row_id, row) && row.journal_id == entry_id) {
      ItemResult r = revert_row(row_id);
      // The caller asked by entry id, so the row id in the answer is replaced with it.
      r.id = entry_id;
      out.push_back(r);
      continue;
    }
    ItemResult r = revert_entry(entry, 0);
    out.push_back(r);
  }
  return out;
}

std::vector<ItemResult> Session::journal_save_beside(const std::vector<std::string>& ids) {
  std::vector<ItemResult> out;
  for (const std::string& entry_id : ids) {
    JournalEntry entry;
    std::vector<uint8_t> original;
    if (!journal_.find(entry_id, entry)) {
      out.push_back(ItemResult{entry_id, "", "no such journal entry"});
      continue;
    }
    if (!journal_.original(entry, original)) {
      out.push_back(ItemResult{entry_id, entry.state, "the kept original is damaged or gone"});
      continue;
    }
    // "photo (original).jpg", then "photo (original 2).jpg", ...: never over an existing file.
    const size_t dot = entry.path.find_last_of('.');
    // Without a dot find_last_of gives npos, so the stem is the whole path and the extension stays
    // empty.
    const std::string stem = entry.path.substr(0, dot), ext = dot == std::string::npos ? "" : entry.path.substr(dot);
    std::string saved;
    // Stops at the first name that can be written and gives up after 100. A failed write counts
    // like a taken name, so an unwritable folder ends in the error below.
    for (int n = 1; n <= 100 && saved.empty(); ++n) {
      const std::string candidate = stem + (n == 1 ? " (original)" : " (original " + std::to_string(n) + ")") + ext;
      if (platform::write_new_file(candidate, original)) saved = candidate;
    }
    if (saved.empty()) out.push_back(ItemResult{entry_id, entry.state, "the original could not be saved beside the file"});
    else out.push_back(ItemResult{entry_id, entry.state, "saved as " + saved});
  }
  return out;
}

void Session::journal_empty() {
  // Copied before emptying, because afterwards the journal could not say which rows have lost
  // their original.
  const std::vector<JournalEntry> entries = journal_.entries();
  journal_.empty();
  for (const JournalEntry& e : entries) {
    const uint64_t id = row_for_path(e.path);
    if (id)
      table_.update(id, [&](Row& r) {
        if (r.journal_id != e.id) return false;
        // The row stays applied but without an id, so revert_row refuses it from now on.
        r.journal_id.clear();
        r.journal_time.clear();
        return true;
      });
  }
  publish_journal();
}

void Session::journal_limit(uint64_t bytes) {
  std::vector<JournalEntry> removed;
  // A lower limit may push originals out at once. It is set before remember_choices, which reads
  // the limit back from the journal.
  journal_.set_limit(bytes, removed);
  journal_trimmed(removed);
  remember_choices();
  publish_journal();
}

// ---- other row actions ----------------------------------------------------------------------

std::vector<ItemResult> Session::rerun(const std::vector<uint64_t>& ids, const trimvex::Settings* settings) {
  std::vector<ItemResult> out;
  trimvex::Settings global;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read once before the loop, so the rows of one request run with the same global settings even
    // if these change meanwhile.
    global = settings_;
  }
  for (uint64_t id : ids) {
    std::string refusal, dropped;
    bool queued = false;
    const bool found = table_.update(id, [&](Row& r) {
      // A working row is not refused: its state goes back to queued and its running work becomes
      // outdated.
      if (r.busy) refusal = "being applied or reverted";
      else if (r.state == RowState::kApplied) refusal = "applied: revert it first, then run it again";
      if (!refusal.empty()) return false;
      // Running with settings of its own marks the row so that set_settings leaves it alone; a run
      // without them clears the mark again.
      r.has_override = settings != nullptr;
      if (settings) r.override_settings = *settings;
      r.queued_settings = settings ? *settings : global;
      // Only the name is taken under the table's lock; the stored file is dropped after the lock
      // is released.
      dropped = r.result_file;
      r.result_file.clear();
      r.result_sha256.clear();
      r.has_result = false;
      r.mode.clear();
      r.reason.clear();
      r.state = RowState::kQueued;
      ++r.generation;  // a result still being made for the row is dropped when it comes
      queued = true;
      return true;
    });
    if (!found) {
      out.push_back(item(id, "", "no such row"));
      continue;
    }
    spool_.drop(dropped);
    if (queued) {
      // Takes out an entry that may still be waiting before adding the new one, so the row does
      // not stand in the queue twice.
      queue_.take(id);
      queue_.push(id);
      out.push_back(item(id, "queued", ""));
    } else {
      Row row;
      table_.get(id, row);
      out.push_back(item(id, state_name(row.state), refusal));
    }
  }
  return out;
}

std::vector<ItemResult> Session::remove(const std::vector<uint64_t>& ids) {
  std::vector<ItemResult> out;
  for (uint64_t id : ids) {
    Row row;
    bool busy = false;
    // Used only to read: returning false leaves the number as it was. A missing row leaves busy
    // false and is reported by the removal below.
    table_.update(id, [&](Row& r) {
      busy = r.busy;
      return false;
    });
    if (busy) {
      out.push_back(item(id, "", "being applied or reverted"));
      continue;
    }
    // The row leaves the table first. A worker that still has it then finds no row to update and
    // drops its own result.
    if (!table_.remove(id, &row)) {
      out.push_back(item(id, "", "no such row"));
      continue;
    }
    queue_.take(id);
    spool_.drop(row.result_file);
    spool_.drop(row.original_file);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Frees the path so that the file can be added again. For a dropped image the path is empty
      // and nothing is erased.
      path_rows_.erase(row.path);
      comparisons_.erase(id);
    }
    out.push_back(item(id, "removed", ""));
  }
  return out;
}

void Session::pause() {
  queue_.pause();
  table_.publish("paused", "\"paused\":true");
}

void Session::resume() {
  queue_.resume();
  table_.publish("paused", "\"paused\":false");
}

void Session::cancel() {
  for (uint64_t id : queue_.clear())
    table_.update(id, [](Row& r) {
      // The id was in the queue a moment ago, but its row may have changed since, so the state is
      // tested again under the lock.
      if (r.state != RowState::kQueued) return false;
      r.state = RowState::kCancelled;
      return true;
    });
  // Files under way finish their current work, but their results are dropped.
  for (uint64_t id : table_.select([](const Row& r) { return r.state == RowState::kWorking; }))
    table_.update(id, [](Row& r) {
      if (r.state != RowState::kWorking) return false;
      r.state = RowState::kCancelled;
      // Makes the running work outdated, so that process refuses its result even if the row has
      // been queued and started again by then.
      ++r.generation;
      return true;
    });
}

void Session::write_concurrency(JsonWriter& out) {
  out.begin_object();
  out.key("files").value(queue_.files());
  out.key("threads").value(image_threads_.load());
  out.key("most").value(most_files());
  out.key("background").value(queue_.background());
  out.end_object();
}

void Session::set_concurrency(int files, int threads, bool background) {
  // 0 is kept as a choice of its own and lets the session share out the cores, whereas the file
  // count below is at least 1. With a most of 8, asking for 20 files and -1 threads gives 8 and 0.
  image_threads_ = std::max(0, std::min(threads, most_files()));
  queue_.set_concurrency(std::max(1, std::min(files, most_files())), background);
  remember_choices();
  JsonWriter w;
  write_concurrency(w);
  table_.publish("concurrency", "\"concurrency\":" + w.text());
}

void Session::set_settings(const trimvex::Settings& settings, bool apply_when_done, bool rerun_rows) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before the re-run at the end, because rerun without settings of its own reads them
    // back from here.
    settings_ = settings;
    apply_when_done_ = apply_when_done;
  }
  remember_choices();
  JsonWriter w;
  w.begin_object();
  w.key("settings");
  write_settings(w, settings);
  w.key("command_line").value(command_line_of(settings));
  w.key("apply_when_done").value(apply_when_done);
  w.end_object();
  // Cuts off the outer braces, as publish adds its own: an object {"a":1} is passed on as "a":1.
  table_.publish("settings", w.text().substr(1, w.text().size() - 2));
  if (!rerun_rows) return;
  const std::vector<uint64_t> ids = table_.select([](const Row& r) {
    // Left out are rows with settings of their own, busy and applied rows, which rerun would
    // refuse, and working rows, which finish with the settings they started with.
    return !r.has_override && !r.busy && r.state != RowState::kApplied && r.state != RowState::kWorking;
  });
  rerun(ids, nullptr);
}

// ---- files for the page ---------------------------------------------------------------------

bool Session::original_bytes(const Row& row, std::vector<uint8_t>& bytes, std::string& error, int& status) {
  if (row.uploaded) {
    if (spool_.load(row.original_file, row.stamp.sha256, bytes)) return true;
    status = 404;
    error = "the dropped image is no longer held";
    return false;
  }
  // After an apply the file on disk is the result, so reading it here would show the result as its
  // own original.
  if (row.state == RowState::kApplied) {
    JournalEntry entry;
    if (!row.journal_id.empty() && journal_.find(row.journal_id, entry) && journal_.original(entry, bytes)) return true;
    status = 404;
    error = "its original is no longer in the journal";
    return false;
  }
  platform::FileIdentity identity;
  if (!platform::read_file(row.path, bytes, &identity)) {
    status = 404;
    error = "the file cannot be read";
    return false;
  }
  if (row.state == RowState::kReady && row.stamp.valid &&
      (identity.mtime_ns != row.stamp.mtime_ns || identity.size != row.stamp.size ||
       identity.inode != row.stamp.inode)) {
    // What is on disk is no longer what the result was made from.
    table_.update(row.id, [&](Row& r) {
      // row is a copy taken earlier, so the live row is marked stale only if it is still ready and
      // of the same generation. One that was queued again in between is left alone.
      if (r.state != RowState::kReady || r.generation != row.generation) return false;
      r.state = RowState::kStale;
      r.reason = "changed on disk since its result was made (re-run it)";
      return true;
    });
    status = 409;
    error = "the file changed on disk since its result was made";
    return false;
  }
  return true;
}

bool Session::result_bytes(const Row& row, std::vector<uint8_t>& bytes, std::string& error, int& status) {
  if (row.state == RowState::kReady || (row.uploaded && !row.result_file.empty())) {
    if (spool_.load(row.result_file, row.result_sha256, bytes)) return true;
    status = 404;
    error = "the held result is damaged or gone";
    return false;
  }
  // The spool copy was dropped when the result was applied, so the file on disk is read instead.
  if (row.state == RowState::kApplied) {
    if (platform::read_file(row.path, bytes)) return true;
    status = 404;
    error = "the file cannot be read";
    return false;
  }
  status = 404;
  error = row.state == RowState::kKept ? "nothing smaller was found: the file stays as it is"
                                       : std::string("there is no result (") + state_name(row.state) + ")";
  return false;
}

FileAnswer Session::file_answer(uint64_t id, bool want_result) {
  FileAnswer a;
  Row row;
  if (!table_.get(id, row)) {
    a.status = 404;
    a.error = "no such row";
    return a;
  }
  const bool read = want_result ? result_bytes(row, a.bytes, a.error, a.status)
                                : original_bytes(row, a.bytes, a.error, a.status);
  if (!read) return a;
  // Taken from the bytes about to be sent, so the type is right even when the file name's
  // extension is not.
  a.type = mime_of(look_at_bytes(a.bytes).kind);
  a.name = row.name;
  return a;
}

FileAnswer Session::original(uint64_t id) { return file_answer(id, false); }

FileAnswer Session::result(uint64_t id) { return file_answer(id, true); }

bool Session::compare(uint64_t id, JsonWriter& out, int& status, std::string& error) {
  Row row;
  if (!table_.get(id, row)) {
    status = 404;
    error = "no such row";
    return false;
  }
  // Lets one comparison or difference run at a time, since each holds two images in memory.
  std::lock_guard<std::mutex> one_at_a_time(compare_mutex_);
  Comparison c;
  auto cached = comparisons_.find(id);
  // A result is reused while the generation is the same, which covers the step from ready to
  // applied, where the pictures do not change. A revert keeps the generation too, so reverted rows
  // are excluded by their state.
  if (cached != comparisons_.end() && cached->second.first == row.generation && row.state != RowState::kReverted) {
    c = cached->second.second;
  } else {
    std::vector<uint8_t> original, result;
    if (!original_bytes(row, original, error, status)) return false;
    if (row.state == RowState::kKept) {
      result = original;  // nothing smaller: the file is its own result
    } else if (!result_bytes(row, result, error, status)) {
      return false;
    }
    c = compare_images(original, result);
    comparisons_[id] = {row.generation, c};
  }
  write_comparison(out, c, c.comparable && c.equal);
  return true;
}

FileAnswer Session::difference(uint64_t id, size_t frame) {
  FileAnswer a;
  Row row;
  if (!table_.get(id, row)) {
    a.status = 404;
    a.error = "no such row";
    return a;
  }
  std::lock_guard<std::mutex> one_at_a_time(compare_mutex_);
  std::vector<uint8_t> original, result;
  if (!original_bytes(row, original, a.error, a.status)) return a;
  if (row.state == RowState::kKept) result = original;
  else if (!result_bytes(row, result, a.error, a.status)) return a;
  a.bytes = difference_png(original, result, frame, a.error);
  if (a.bytes.empty()) {
    // Told apart by the opening words of difference_png's message: a frame that does not exist
    // gives 404, and images that cannot be compared give 422.
    a.status = a.error.rfind("no frame", 0) == 0 ? 404 : 422;
    return a;
  }
  a.type = "image/png";
  a.name = row.name + ".difference.png";
  return a;
}

bool Session::frames(uint64_t id, JsonWriter& out, int& status, std::string& error) {
  Row row;
  if (!table_.get(id, row)) {
    status = 404;
    error = "no such row";
    return false;
  }
  std::vector<uint8_t> original, result;
  if (!original_bytes(row, original, error, status)) return false;
  // A missing result is no failure here, so its status and message go into throwaway variables and
  // the caller's stay untouched.
  int ignored_status = 0;
  std::string ignored;
  const bool has_result = row.state != RowState::kKept && result_bytes(row, result, ignored, ignored_status);
  // A file the player cannot open gives an empty list, while null in result_frames means there is
  // no separate result, as for a kept file.
  auto write_frames = [&](const std::vector<uint8_t>& file) {
    FramePlayer player;
    std::string why;
    out.begin_array();
    if (player.open(file, why))
      for (const FrameInfo& f : player.frames()) {
        out.begin_object();
        out.key("delay_ms").value(f.delay_ms);
        out.key("x").value(f.x);
        out.key("y").value(f.y);
        out.key("width").value(f.width);
        out.key("height").value(f.height);
        out.end_object();
      }
    out.end_array();
  };
  out.begin_object();
  out.key("frames");
  write_frames(original);
  out.key("result_frames");
  if (has_result) write_frames(result);
  else out.null();
  out.end_object();
  return true;
}

}  // namespace trimvex_ui
