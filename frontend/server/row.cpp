/*
 * Turns a Row into the JSON object the page shows, with the small helpers for its state and sizes.
 * Values not known yet are written as null rather than as 0, so the keys are the same for every
 * row. Spool paths, hashes and the counters generation and seq are not sent.
 */
#include "frontend/server/row.h"

#include "frontend/server/settings_json.h"

namespace trimvex_ui {

// The switch has no default, so a compiler can warn when a new state lacks a name; the return
// after it serves only values outside the enum.
const char* state_name(RowState state) {
  switch (state) {
    case RowState::kQueued: return "queued";
    case RowState::kWorking: return "working";
    case RowState::kReady: return "ready";
    case RowState::kKept: return "kept";
    case RowState::kApplied: return "applied";
    case RowState::kReverted: return "reverted";
    case RowState::kFailed: return "failed";
    case RowState::kRefused: return "refused";
    case RowState::kSkipped: return "skipped";
    case RowState::kCancelled: return "cancelled";
    case RowState::kStale: return "stale";
  }
  return "failed";
}

bool finished(RowState state) { return state != RowState::kQueued && state != RowState::kWorking; }

// Whole-number division does the rounding: 1 becomes 4096, 4096 stays, 4097 becomes 8192, and 0
// stays 0.
uint64_t disk_bytes(uint64_t bytes) { return (bytes + 4095) / 4096 * 4096; }

void write_row(JsonWriter& out, const Row& r) {
  out.begin_object();
  out.key("id").value(r.id);
  out.key("path").value(r.path);
  out.key("name").value(r.name);
  out.key("folder").value(r.folder);
  out.key("kind").value(r.kind);
  out.key("width").value(r.width);
  out.key("height").value(r.height);
  out.key("frames").value(r.frames);
  out.key("bytes_in").value(r.bytes_in);
  out.key("bytes_out");
  if (r.has_result) out.value(r.bytes_out);
  else out.null();
  out.key("saving");
  // The saving is a fraction of the input: 1000 bytes made into 750 give 0.25, and a larger result
  // would give a negative number. An input of 0 bytes gives null, as the division would have no
  // meaning.
  if (r.has_result && r.bytes_in > 0) out.value(1.0 - double(r.bytes_out) / double(r.bytes_in));
  else out.null();
  out.key("disk_in").value(disk_bytes(r.bytes_in));
  out.key("disk_out");
  if (r.has_result) out.value(disk_bytes(r.bytes_out));
  else out.null();
  out.key("mode").value(r.mode);
  out.key("lossless").value(r.lossless);
  out.key("state").value(state_name(r.state));
  out.key("reason");
  if (r.reason.empty()) out.null();
  else out.value(r.reason);
  out.key("seconds").value(r.seconds);
  out.key("run").value(r.run);
  out.key("settings");
  // Only settings of the row's own are written; null means it has none.
  if (r.has_override) write_settings(out, r.override_settings);
  else out.null();
  out.key("uploaded").value(r.uploaded);
  out.key("journal");
  if (r.journal_id.empty()) {
    out.null();
  } else {
    out.begin_object();
    out.key("id").value(r.journal_id);
    out.key("time").value(r.journal_time);
    out.end_object();
  }
  out.end_object();
}

}  // namespace trimvex_ui
