/*
 * Holds the original bytes of replaced files on disk, and keeps entries_ as the in-memory list of
 * what the folder contains. The constructor loads the records and settles those left pending.
 * After that a replacement runs in two steps: begin() stores the original with a pending record,
 * the caller replaces the file, then commit() or abandon() closes the entry. Originals are evicted
 * in commit() and set_limit(), through trim(). One mutex guards the list, the limit and the order
 * counter, and the private helpers run without taking it themselves.
 */
#include "frontend/server/journal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/platform/file_replace.h"
#include "core/platform/platform.h"
#include "core/platform/system_random.h"
#include "core/platform/user_files.h"
#include "frontend/server/json.h"
#include "trimvex/trimvex.h"

namespace trimvex_ui {
namespace {

constexpr const char* kRecordSuffix = ".json";
// An original never ends in the record suffix, so the constructor's scan passes over it and
// reaches it only through its record's id.
constexpr const char* kOriginalSuffix = ".orig";

// Identities and times go past the exact range of a JSON number: they are kept as decimal text.
std::string decimal(uint64_t v) { return std::to_string(v); }
// Takes digits alone, with no sign or space, and leaves out untouched on refusal. Twenty
// characters is the length of the largest 64-bit unsigned value, 18446744073709551615.
bool read_decimal(const Json* j, uint64_t& out) {
  if (!j || !j->is_string() || j->as_string().empty() || j->as_string().size() > 20) return false;
  uint64_t v = 0;
  for (char c : j->as_string()) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  out = v;
  return true;
}
// Strips one leading minus and gives the rest to read_decimal, so "-1" becomes -1, while "-" alone
// and "--1" are refused: what remains is empty or not a digit.
bool read_signed(const Json* j, int64_t& out) {
  if (j && j->is_string() && !j->as_string().empty() && j->as_string()[0] == '-') {
    Json rest = Json::string(j->as_string().substr(1));
    uint64_t v = 0;
    if (!read_decimal(&rest, v)) return false;
    out = -int64_t(v);
    return true;
  }
  uint64_t v = 0;
  if (!read_decimal(j, v)) return false;
  out = int64_t(v);
  return true;
}

std::string utc_time_text(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
#ifdef _WIN32
  // The two platforms take these arguments in opposite order. Both forms fill the caller's tm
  // rather than a shared static one, so threads do not overwrite each other's result.
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Gives two lowercase digits for each byte, high half first: 0xA7 becomes "a7", and 6 bytes make
// 12 characters. The result is empty when the system supplies no random bytes.
std::string random_hex(size_t bytes) {
  std::vector<uint8_t> b(bytes);
  if (!platform::system_random(b.data(), b.size())) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t x : b) {
    out += kHex[x >> 4];
    out += kHex[x & 15];
  }
  return out;
}

// An id is made here, so only those characters can name a journal file.
bool plausible_id(const std::string& id) {
  // An id from begin() is 30 characters long: 10 for the day, 7 for the time, a hyphen and 12 hex
  // digits. With no dot or slash allowed, an id read from a record cannot lead out of the folder.
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-' || c == 'T')) return false;
  return true;
}

std::string record_json(const JournalEntry& e) {
  JsonWriter w;
  w.begin_object();
  w.key("id").value(e.id);
  w.key("path").value(e.path);
  w.key("bytes").value(e.bytes);
  w.key("result_bytes").value(e.result_bytes);
  w.key("time").value(e.time);
  w.key("order").value(decimal(uint64_t(e.order)));
  w.key("sha256").value(e.sha256);
  // Any negative time is written as -1, the field's default, so other negative values do not
  // survive a restart.
  w.key("original_mtime_ns").value(e.original_mtime_ns < 0 ? std::string("-1") : decimal(uint64_t(e.original_mtime_ns)));
  w.key("state").value(e.state);
  w.key("result").begin_object();
  w.key("valid").value(e.result.valid);
  w.key("device").value(decimal(e.result.device));
  w.key("inode").value(decimal(e.result.inode));
  w.key("size").value(decimal(e.result.size));
  // A negative time goes through its unsigned form: -1 is written as 18446744073709551615, and
  // parse_record casts it back to -1.
  w.key("mtime_ns").value(decimal(uint64_t(e.result.mtime_ns)));
  w.key("links").value(decimal(e.result.links));
  w.key("sha256").value(e.result.sha256);
  w.end_object();
  w.end_object();
  return w.take();
}

// Refuses the whole record when a required field is absent or has the wrong type. Fields already
// read stay in e after a refusal, so e must not be used then.
bool parse_record(const std::string& text, JournalEntry& e) {
  Json j;
  std::string error;
  if (!parse_json(text, j, error) || !j.is_object()) return false;
  auto str = [&](const Json* v, std::string& out) {
    if (!v || !v->is_string()) return false;
    out = v->as_string();
    return true;
  };
  int64_t number = 0;
  std::string path;
  if (!str(j.find("id"), e.id) || !plausible_id(e.id) || !str(j.find("path"), path) ||
      !path_from_json(path, e.path) || !str(j.find("time"), e.time) || !str(j.find("sha256"), e.sha256) ||
      !str(j.find("state"), e.state))
    return false;
  const Json* bytes = j.find("bytes");
  const Json* result_bytes = j.find("result_bytes");
  // JSON numbers are held as doubles, which represent every whole number up to 2^53 exactly. Sizes
  // past that are refused.
  if (!bytes || !bytes->as_integer(0, int64_t(1) << 53, number)) return false;
  e.bytes = uint64_t(number);
  if (!result_bytes || !result_bytes->as_integer(0, int64_t(1) << 53, number)) return false;
  e.result_bytes = uint64_t(number);
  if (!read_signed(j.find("order"), e.order) || !read_signed(j.find("original_mtime_ns"), e.original_mtime_ns))
    return false;
  const Json* r = j.find("result");
  if (!r || !r->is_object()) return false;
  const Json* valid = r->find("valid");
  // A missing or non-boolean flag counts as false instead of refusing the record.
  e.result.valid = valid && valid->is_bool() && valid->as_bool();
  uint64_t mtime = 0;
  if (!read_decimal(r->find("device"), e.result.device) || !read_decimal(r->find("inode"), e.result.inode) ||
      !read_decimal(r->find("size"), e.result.size) || !read_decimal(r->find("mtime_ns"), mtime) ||
      !read_decimal(r->find("links"), e.result.links) || !str(r->find("sha256"), e.result.sha256))
    return false;
  e.result.mtime_ns = int64_t(mtime);
  // An unknown state is refused here, so the code that follows has just three states to deal with.
  return e.state == "pending" || e.state == "applied" || e.state == "edited";
}

}  // namespace

// When the folder cannot be made private, valid_ stays false, the list stays empty and begin()
// refuses. No lock is taken, since no other thread can hold the object during construction.
Journal::Journal(const std::string& folder, uint64_t limit_bytes) : folder_(folder), limit_(limit_bytes) {
  if (folder.empty() || !platform::make_private_folder(folder)) return;
  valid_ = true;
  std::vector<platform::FolderEntry> files;
  platform::list_folder(folder, files);
  for (const platform::FolderEntry& f : files) {
    const size_t n = f.name.size();
    const size_t suffix = std::char_traits<char>::length(kRecordSuffix);
    if (!f.file || n <= suffix || f.name.compare(n - suffix, suffix, kRecordSuffix) != 0) continue;
    std::vector<uint8_t> bytes;
    // A record is a few short fields, so a file above 1 MiB (1u << 20 bytes) is passed over
    // without being parsed.
    if (!platform::read_file(platform::join_path(folder, f.name), bytes) || bytes.size() > (1u << 20)) continue;
    JournalEntry e;
    // The file name must match the id inside. Otherwise a renamed or copied record would be listed
    // under an id whose paths belong to another entry.
    if (!parse_record(std::string(bytes.begin(), bytes.end()), e) || f.name != e.id + kRecordSuffix) continue;
    if (e.state == "pending") settle_pending(e);
    // settle_pending() clears the state of an entry whose files it has removed, so there is
    // nothing left to list.
    if (e.state.empty()) continue;
    entries_.push_back(std::move(e));
  }
  // Folder listings come in no order to rely on, while trim() takes the front of the list as the
  // oldest. The id breaks ties so that the order is the same at each start.
  std::sort(entries_.begin(), entries_.end(), [](const JournalEntry& a, const JournalEntry& b) {
    return a.order != b.order ? a.order < b.order : a.id < b.id;
  });
  // New entries must sort after the loaded ones, even if the clock has since been set back.
  for (const JournalEntry& e : entries_) last_order_ = std::max(last_order_, e.order);
}

std::string Journal::record_path(const std::string& id) const { return platform::join_path(folder_, id + kRecordSuffix); }
std::string Journal::original_path(const std::string& id) const {
  return platform::join_path(folder_, id + kOriginalSuffix);
}

bool Journal::write_record(const JournalEntry& e) const { return platform::write_private_file(record_path(e.id), record_json(e)); }

// A run that ended between keeping an original and settling its record: the file on disk tells
// which way it went.
void Journal::settle_pending(JournalEntry& e) {
  std::vector<uint8_t> now;
  platform::FileIdentity identity;
  const bool read = platform::read_file(e.path, now, &identity);
  const std::string hash = read ? trimvex::content_sha256(now) : std::string();
  // The result's hash is tested first, so a replacement with the same content as the original
  // settles as applied. The stamp is taken from the file as it is now, because the pending record
  // was written before the replacement and holds just the hash.
  if (read && hash == e.result.sha256) {
    e.result.valid = identity.valid;
    e.result.device = identity.device;
    e.result.inode = identity.inode;
    e.result.size = identity.size;
    e.result.mtime_ns = identity.mtime_ns;
    e.result.links = identity.links;
    e.state = "applied";
  } else if (read && hash == e.sha256) {
    // Never replaced: the original is where it was.
    platform::remove_file(original_path(e.id));
    platform::remove_file(record_path(e.id));
    e.state.clear();
    // Returns before the write below, which would bring back the record just removed.
    return;
  } else {
    e.state = "edited";  // neither: keep the original, a revert would write over something else
  }
  // If this write fails, the record on disk is still pending and is settled again at the next
  // start.
  write_record(e);
}

uint64_t Journal::limit() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return limit_;
}

uint64_t Journal::bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts the originals' recorded sizes, pending entries included, and not the sizes of the files
  // that replaced them.
  uint64_t total = 0;
  for (const JournalEntry& e : entries_) total += e.bytes;
  return total;
}

size_t Journal::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

std::vector<JournalEntry> Journal::entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Hands out a copy, so the caller can walk it without the lock while other threads change the
  // list.
  return entries_;
}

bool Journal::find(const std::string& id, JournalEntry& out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const JournalEntry& e : entries_)
    if (e.id == id) {
      out = e;
      return true;
    }
  return false;
}

void Journal::set_limit(uint64_t bytes, std::vector<JournalEntry>& removed) {
  std::lock_guard<std::mutex> lock(mutex_);
  limit_ = bytes;
  trim("", removed);
}

void Journal::erase(const std::string& id) {
  // The original goes before its record. A stop in between leaves a record whose bytes can no
  // longer be read, which original() reports as false.
  platform::remove_file(original_path(id));
  platform::remove_file(record_path(id));
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const JournalEntry& e) { return e.id == id; }),
                 entries_.end());
}

void Journal::trim(const std::string& keep, std::vector<JournalEntry>& removed) {
  // Adds up the sizes itself because bytes() takes the mutex the caller already holds, and
  // std::mutex cannot be locked twice by one thread.
  uint64_t total = 0;
  for (const JournalEntry& e : entries_) total += e.bytes;
  // With a limit of 100 and originals of 60, 30 and 40, the total is 130. Dropping the oldest
  // leaves 70 and the loop stops.
  while (total > limit_) {
    auto oldest = std::find_if(entries_.begin(), entries_.end(),
                               [&](const JournalEntry& e) { return e.id != keep && e.state != "pending"; });
    // Just the kept entry and pending ones are left. A pending original may still be needed by a
    // replacement under way, so the total stays over the limit for now.
    if (oldest == entries_.end()) break;
    total -= oldest->bytes;
    // Copied out before erase(), which destroys the element the iterator points at.
    removed.push_back(*oldest);
    erase(oldest->id);
  }
}

bool Journal::begin(const std::string& path, const std::vector<uint8_t>& original, const std::string& original_sha256,
                    int64_t original_mtime_ns, uint64_t result_bytes, const std::string& result_sha256, JournalEntry& entry,
             std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!valid_) {
    error = "the journal's folder cannot be used, so the original could not be kept";
    return false;
  }
  // Looks at this original alone. The total may pass the limit until commit() trims, so older
  // originals are not given up for a replacement that may yet fail.
  if (original.size() > limit_) {
    error = "larger than the journal's limit, so its original could not be kept; raise the limit to apply it";
    return false;
  }
  const auto now = std::chrono::system_clock::now();
  int64_t order = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  // Keeps the order strictly rising when two calls share a microsecond or the clock moves back:
  // after 1000, a clock reading of 900 gives 1001.
  if (order <= last_order_) order = last_order_ + 1;
  last_order_ = order;
  entry = JournalEntry();
  const std::string stamp = utc_time_text(now);
  std::string compact;
  // Drops the colons, which Windows file names cannot contain, and the Z, which plausible_id()
  // does not accept: T07:08:09Z becomes T070809.
  for (char c : stamp)
    if (c != ':' && c != 'Z') compact += c;
  entry.id = compact + "-" + random_hex(6);
  entry.path = path;
  entry.bytes = original.size();
  entry.result_bytes = result_bytes;
  entry.time = stamp;
  entry.order = order;
  entry.sha256 = original_sha256;
  entry.original_mtime_ns = original_mtime_ns;
  entry.state = "pending";
  entry.result.sha256 = result_sha256;  // what the file will hold once replaced
  // The bytes are written before the record, so a record found at the next start does not name an
  // original that was still to be written.
  if (!platform::write_private_file(original_path(entry.id), original)) {
    error = "the original could not be written to the journal";
    return false;
  }
  if (!write_record(entry)) {
    platform::remove_file(original_path(entry.id));
    error = "the journal's record could not be written";
    return false;
  }
  // Listed only once both files are written, so a failed begin() leaves the list as it was.
  entries_.push_back(entry);
  return true;
}

void Journal::commit(JournalEntry& entry, const trimvex::FileStamp& result, std::vector<JournalEntry>& removed) {
  std::lock_guard<std::mutex> lock(mutex_);
  entry.result = result;
  entry.state = "applied";
  for (JournalEntry& e : entries_)
    if (e.id == entry.id) e = entry;
  // Should the record not be written, the pending one still settles at the next start.
  write_record(entry);
  // The entry just applied is spared, so the original stored last can still be reverted even if
  // the limit was lowered since begin().
  trim(entry.id, removed);
}

void Journal::abandon(const JournalEntry& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  erase(entry.id);
}

// Reads only the entry passed in and the file on disk, so it takes no lock. When the hash differs
// it returns false, but bytes already holds what was read.
bool Journal::original(const JournalEntry& entry, std::vector<uint8_t>& bytes) const {
  if (!plausible_id(entry.id) || !platform::read_file(original_path(entry.id), bytes)) return false;
  return trimvex::content_sha256(bytes) == entry.sha256;
}

void Journal::mark_edited(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (JournalEntry& e : entries_)
    if (e.id == id && e.state != "edited") {
      e.state = "edited";
      write_record(e);
    }
}

void Journal::remove(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  erase(id);
}

void Journal::empty() {
  std::lock_guard<std::mutex> lock(mutex_);
  while (!entries_.empty()) erase(entries_.front().id);
}

}  // namespace trimvex_ui
