// libtrimvex: rewrites PNG, animated PNG and JPEG images with a smaller encoding of the same
// picture. Bytes in, result out; or a file path, which is replaced in place only by a strictly
// smaller file. Every call is independent and may run on any thread at the same time as others;
// the library keeps no state between calls and prints nothing (the warnings of the image
// libraries it uses do not reach standard error).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trimvex {

// A memory budget that several calls share, as the files of one command-line run share theirs: a
// call starts its image only while the estimated peaks of the images under way (in any call that
// names this budget) fit; a call alone always fits; an image whose estimate alone is over it is
// refused. Thread-safe; it must outlive the calls that use it.
class SharedMemoryBudget {
 public:
  explicit SharedMemoryBudget(int megabytes = 0);  // 0: half of physical memory
  ~SharedMemoryBudget();
  SharedMemoryBudget(const SharedMemoryBudget&) = delete;
  SharedMemoryBudget& operator=(const SharedMemoryBudget&) = delete;
  uint64_t capacity_bytes() const;

  struct Inside;  // the library's own
  Inside* inside() const { return inside_.get(); }

 private:
  std::unique_ptr<Inside> inside_;
};

// The command line's switches as plain settings; every default is the command line's default,
// except threads (one thread per image unless asked).
//
// The default mode is the command line's: photographic PNGs and every JPEG may be re-encoded
// lossily (a PNG photo can become a 256-colour palette image). lossless keeps every pixel.
struct Settings {
  bool lossless = false;  // "-lossless": lossless processing only (excludes quality)
  int quality = 0;        // "-q=N": 1..100 for the lossy modes; 0 = the engine's default
  int strip = 1;          // metadata: 0 keep all ("-nostrip"), 1 the default policy, 2 drop all ("-strip")
  int png_level = -1;     // "-png-s0".."-png-s4"; -1 = chosen per image
  int jpeg_level = -1;    // "-jpg-s0".."-jpg-s4"; -1 = chosen per image
  int resize = 0;         // "-resize=N": longer side in pixels, 24..4096; 0 = keep the size
  bool srgb = false;      // "-srgb": convert ICC-profiled pixels to sRGB
  bool rotate = false;    // "-rotate": turn JPEGs into their Exif orientation
  bool noalpha = false;   // "-noalpha": treat every image as opaque
  bool png = true;        // false: leave PNG files alone ("-no-png")
  bool jpeg = true;       // "-no-jpeg"
  bool apng = true;       // "-no-apng"
  bool keep_time = false; // "-notime": a replaced file keeps its modification time (files only)
  bool dry_run = false;   // "-dry-run": do everything but replace the file (files only)
  bool drop_trailing = false;  // "-drop-trailing": drop what follows the image instead of leaving
                               // such a file alone (motion-photo videos are otherwise carried)
  int threads = 1;        // threads one image may use, 1..32; 0 = one per core ("-process=N")
  int max_memory_mb = 0;  // "-max-memory=MB": an image whose estimated peak is over it is refused
                          // (64 and up); 0 = half of physical memory. Each call is held against it
                          // on its own.
  int timeout_seconds = 0;  // "-timeout=SECONDS": no new trial after this, 1..86400; 0 = none
  int check_threshold = -1;  // "-check=PERCENT" (files only): a dry run whose result says whether
                             // the file would lose more than PERCENT of its size, 0..99 (0: any
                             // saving at all); -1 = no check
  // A budget this call shares with others (then max_memory_mb plays no part); null: the call is
  // held against max_memory_mb on its own. Not a setting of its own: no switch sets it.
  SharedMemoryBudget* memory_budget = nullptr;
};

enum class Kind { unknown, png, apng, jpeg, webp };

// What happened, in the words of the command line's reports.
enum class Outcome {
  rewritten,  // a strictly smaller file was found (for a file: it replaced it, or would under dry_run)
  kept,       // nothing smaller was found; the input stays as it is
  skipped,    // not a candidate: WebP, a kind switched off, or (files) a name without an image extension
  failed,     // not handled: not an image, too small, damaged, unreadable, read-only, or the work failed
  refused,    // the settings cannot be honoured (out of range, or not for this kind of image)
};

struct Result {
  // The command line's exit code for this one image on its own: 0 handled (rewritten, kept or
  // skipped), 1 not handled (not an image, too small, missing, unreadable, read-only, other hard
  // links, changed during the work), 2 failed or refused; under check_threshold 4 when the file
  // would lose more than the threshold.
  int status = 0;
  bool failed = false;       // nothing could be done: status is 1 or 2
  Outcome outcome = Outcome::kept;
  int status_byte = 0;       // the per-file status of the command line's "-json" report (the
                             // exit code under "-quiet" is the OR of these)
  bool attention = false;    // the front end's attention (the command line's exit code 22)
  bool smaller = false;      // a strictly smaller file of the same picture was found
  std::vector<uint8_t> data; // the new file when smaller, else empty
  Kind kind = Kind::unknown;
  std::string mode;          // what was done in words, e.g. "png palette 256", "jpeg lossless"
  std::string error;         // the reason in words when the image was not handled, else empty
  uint64_t bytes_in = 0;
  uint64_t bytes_out = 0;    // bytes_in when nothing smaller was found
};

// Optimises one image held in memory. Bad input never throws: it gets a status and an error.
// Settings out of range, file-only settings (keep_time, dry_run), or lossless together with a
// quality give status 2, outcome refused, and an error naming the setting.
Result optimise(const uint8_t* data, size_t size, const Settings& settings = Settings());
inline Result optimise(const std::vector<uint8_t>& data, const Settings& settings = Settings()) {
  return optimise(data.data(), data.size(), settings);
}

struct FileResult : Result {
  std::string path;
  bool replaced = false;  // the file now holds the smaller encoding
  bool dry_run = false;   // nothing was to be written: outcome rewritten means "would be"
  double seconds = 0;
  int check_threshold = -1;     // the check's threshold when the call was one, else -1
  bool over_threshold = false;  // a check: the file would lose more than the threshold (status 4)
};

// Optimises the file in place, exactly as the command line treats one file: only the accepted
// extensions, only writable files, replaced through a new file renamed over it and only by a
// strictly smaller result. dry_run (or settings.dry_run) computes everything but writes nothing,
// and so does a check (settings.check_threshold). data stays empty. A missing file gets status 1
// and the error "no such file".
FileResult optimise_file(const std::string& path, const Settings& settings = Settings(), bool dry_run = false);

// A file as it was read: what tells it from any later version of it.
struct FileStamp {
  bool valid = false;
  uint64_t device = 0, inode = 0;  // where it lives (on Windows the volume and the file's index)
  uint64_t size = 0;
  int64_t mtime_ns = 0;            // modification time, nanoseconds since 1970
  uint64_t links = 1;              // names (hard links) it has
  std::string sha256;              // its bytes' SHA-256, lower-case hex
};

// The SHA-256 of bytes in lower-case hex, as a FileStamp holds it: to tell whether bytes are the
// version a stamp describes.
std::string content_sha256(const uint8_t* data, size_t size);
inline std::string content_sha256(const std::vector<uint8_t>& bytes) { return content_sha256(bytes.data(), bytes.size()); }

// The first of two steps that optimise_file takes at once, for a caller that shows a result before
// anything is written: the file is checked and read exactly as optimise_file does, and optimised;
// nothing is written. outcome rewritten means it would be; data holds the new file; stamp the file
// as it was read (not valid when it was turned away before it was read).
struct PreparedFile : FileResult {
  FileStamp stamp;
};
PreparedFile prepare_file(const std::string& path, const Settings& settings = Settings());

struct ApplyResult {
  bool replaced = false;
  bool changed = false;  // the file is not the version the bytes were meant for (edited since): left as it is
  std::string error;     // why nothing was written, in words; empty when replaced
  FileStamp stamp;       // when replaced: the new file (its sha256 that of the bytes written)
};

// Called with the file's bytes right before they are replaced, once they were found to be the
// version expected (to keep a copy of them); returning false leaves the file as it is.
using BeforeReplace = std::function<bool(const std::vector<uint8_t>& current)>;

// The second step: data (a prepared file's data) replaces the file through the same safe
// replacement as optimise_file, only when it is strictly smaller and the file is still the version
// stamp describes (same identity, same bytes). settings.keep_time gives the new file the time of
// the version read.
ApplyResult apply_prepared(const std::string& path, const std::vector<uint8_t>& data, const FileStamp& stamp,
                           const Settings& settings = Settings(), const BeforeReplace& before = nullptr);

// Puts earlier bytes (an original kept before apply_prepared wrote over it) back, through the same
// replacement, only while the file is still the version stamp describes (what apply_prepared
// wrote): a file edited since is left alone (changed). mtime_ns >= 0 gives it that modification time.
ApplyResult restore_file(const std::string& path, const std::vector<uint8_t>& data, const FileStamp& stamp,
                         int64_t mtime_ns = -1, const BeforeReplace& before = nullptr);

// Empty when the settings can be used (for a file when for_file), else the reason naming the
// setting and its range, e.g. "quality must be from 1 to 100, not 101".
std::string check_settings(const Settings& settings, bool for_file);

// Empty when the setting of that name may take the value, else the reason ("png_level must be
// from 0 to 4, not 9"); the value that means "the default" (quality 0, say) is refused here too.
std::string check_setting(const std::string& name, int value);

// Settings from command-line switches (for example {"-lossless", "-q=80"}), on top of what
// settings holds. Returns -1 when every switch is taken, else the command line's exit code for
// a bad command line (2) with the reason, naming the switch, in error. No switch is ignored: a
// switch the library cannot honour (the command line's reports, "-quiet", "-files-from=", the
// preview switches, "-process=0", which lowers the whole process's priority) is refused.
// keywords, when given, receives the name of every setting a switch set (e.g. "quality").
int settings_from_switches(const std::vector<std::string>& switches, Settings& settings,
                           std::string* error = nullptr, std::vector<std::string>* keywords = nullptr);

// The switches that give these settings on the command line (the reverse of
// settings_from_switches), in the order of Settings; settings left at their default give none.
// threads has no switch of its own (the command line sets it through "-process=", with the number
// of files at once): it gives none either.
std::vector<std::string> switches_from_settings(const Settings& settings);

// One setting: its name (the Settings field and the Python keyword), whether it is a flag, the
// range a caller may give, whether it only concerns files, and what it does in words.
struct SettingInfo {
  const char* name;
  bool flag;
  int low;
  int high;
  bool files_only;
  const char* description;
};
// Every setting, in the order of Settings.
const std::vector<SettingInfo>& setting_infos();
// Reads or writes a setting by name (flags as 0 and 1); false for an unknown name.
bool get_setting(const Settings& settings, const std::string& name, int& value);
bool set_setting(Settings& settings, const std::string& name, int value);

const char* kind_name(Kind kind);        // "unknown", "png", "apng", "jpeg", "webp"
const char* outcome_name(Outcome outcome);  // "rewritten", "kept", "skipped", "failed", "refused"
const char* version();

// The lines the command line prints for a file under "-v" and "-json" (without the newline).
std::string report_text_line(const FileResult& result);
std::string report_json_line(const FileResult& result);

}  // namespace trimvex
