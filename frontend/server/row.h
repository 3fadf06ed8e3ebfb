// One row of the batch table: a file the user added (or an image dropped on the page), what the
// engine made of it, and where its result and its original are kept.
#pragma once
#include <cstdint>
#include <string>

#include "frontend/server/json.h"
#include "trimvex/trimvex.h"

namespace trimvex_ui {

enum class RowState {
  kQueued,
  kWorking,
  kReady,      // a smaller result is held; nothing is written yet
  kKept,       // nothing smaller was found
  kApplied,    // the file on disk is the result; its original is in the journal
  kReverted,   // the original is back
  kFailed,
  kRefused,
  kSkipped,
  kCancelled,
  kStale,      // the file changed on disk since its result was made
};

const char* state_name(RowState state);
// Done with the engine: the row has a result, or an answer why it has none.
bool finished(RowState state);

struct Row {
  uint64_t id = 0;
  std::string path;    // empty for an uploaded image
  std::string name;
  std::string folder;
  std::string kind = "unknown";
  uint32_t width = 0, height = 0, frames = 0;
  uint64_t bytes_in = 0;
  uint64_t bytes_out = 0;
  bool has_result = false;  // bytes_out, mode and saving are known
  std::string mode;
  bool lossless = false;
  RowState state = RowState::kQueued;
  std::string reason;
  double seconds = 0;
  bool has_override = false;
  trimvex::Settings override_settings;
  trimvex::Settings queued_settings;  // what the row was (or is being) optimised with
  bool uploaded = false;

  // Where things are held.
  std::string result_file;    // the spooled result (state ready)
  std::string result_sha256;
  std::string original_file;  // an uploaded image's own bytes
  trimvex::FileStamp stamp;   // the file as it was read for the result
  std::string journal_id;     // set once applied
  std::string journal_time;

  bool busy = false;         // being applied or reverted: no second such step starts
  uint64_t run = 0;         // how many results were made for the row (the page's caches follow it)
  uint64_t generation = 0;  // moves on whenever the row is queued again, so a late result is dropped
  uint64_t seq = 0;         // the table's change counter when this row last changed
  bool removed = false;
};

// Rounded up to the 4 KiB blocks most file systems allocate.
uint64_t disk_bytes(uint64_t bytes);

void write_row(JsonWriter& out, const Row& row);

}  // namespace trimvex_ui
