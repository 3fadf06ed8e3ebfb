/*
 * Keeps the batch's rows and a bounded list of other events behind one mutex, and numbers the
 * changes so that readers can catch up. Adding, changing or removing a row and publishing an event
 * go through bump(), which raises the shared sequence number and wakes waiting readers. A reader
 * sleeps in wait_for_change, then calls changes_since with the last number it saw.
 */
#include "frontend/server/row_table.h"

#include <chrono>

namespace trimvex_ui {
namespace {

constexpr size_t kKeptEvents = 2000;

}  // namespace

void write_totals(JsonWriter& out, const Totals& t) {
  out.begin_object();
  out.key("files").value(t.files);
  out.key("done").value(t.done);
  out.key("working").value(t.working);
  out.key("queued").value(t.queued);
  out.key("failed").value(t.failed);
  out.key("bytes_in").value(t.bytes_in);
  out.key("bytes_out").value(t.bytes_out);
  out.key("saved").value(t.saved);
  out.key("disk_in").value(t.disk_in);
  out.key("disk_out").value(t.disk_out);
  out.key("applied_saved").value(t.applied_saved);
  out.end_object();
}

uint64_t RowTable::bump() {
  ++seq_;
  changed_.notify_all();
  return seq_;
}

uint64_t RowTable::add(Row row) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids are index + 1, so 0 never names a row. A removed row keeps its slot, otherwise later ids
  // would point at the wrong rows.
  row.id = rows_.size() + 1;
  row.seq = bump();
  rows_.push_back(std::move(row));
  return rows_.back().id;
}

bool RowTable::get(uint64_t id, Row& out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (id == 0 || id > rows_.size() || rows_[id - 1].removed) return false;
  out = rows_[id - 1];
  return true;
}

bool RowTable::update(uint64_t id, const std::function<bool(Row&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (id == 0 || id > rows_.size() || rows_[id - 1].removed) return false;
  Row& row = rows_[id - 1];
  // The callback runs under the table's non-recursive mutex, so it must not call back into the
  // table. Returning false only skips the new number: whatever it wrote to the row stays.
  if (change(row)) row.seq = bump();
  return true;
}

bool RowTable::remove(uint64_t id, Row* removed) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (id == 0 || id > rows_.size() || rows_[id - 1].removed) return false;
  Row& row = rows_[id - 1];
  if (removed) *removed = row;
  // Only the id stays, so that the page hears of the removal; the rest is let go.
  Row gone;
  gone.id = row.id;
  gone.removed = true;
  gone.generation = row.generation + 1;
  row = std::move(gone);
  row.seq = bump();
  return true;
}

std::vector<uint64_t> RowTable::ids() const {
  return select([](const Row&) { return true; });
}

std::vector<uint64_t> RowTable::select(const std::function<bool(const Row&)>& pick) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint64_t> out;
  for (const Row& row : rows_)
    if (!row.removed && pick(row)) out.push_back(row.id);
  return out;
}

std::vector<Row> RowTable::page(size_t from, size_t count, size_t& total, uint64_t& seq) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Row> out;
  total = 0;
  for (const Row& row : rows_) {
    if (row.removed) continue;
    // Counting goes on after the page is full: with 5 live rows, from 2 and count 2 give the third
    // and fourth row and a total of 5.
    if (total >= from && out.size() < count) out.push_back(row);
    ++total;
  }
  seq = seq_;
  return out;
}

Totals RowTable::totals() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Totals t;
  for (const Row& r : rows_) {
    if (r.removed) continue;
    ++t.files;
    if (r.state == RowState::kQueued) ++t.queued;
    else if (r.state == RowState::kWorking) ++t.working;
    else ++t.done;
    if (r.state == RowState::kFailed || r.state == RowState::kRefused) ++t.failed;
    // Without a result the input size counts as output, so such a row adds nothing to saved. A
    // ready row of 1000 bytes down to 600 and a queued one of 500 give 1500 in, 1100 out, 400
    // saved.
    const uint64_t out = r.has_result ? r.bytes_out : r.bytes_in;
    t.bytes_in += r.bytes_in;
    t.bytes_out += out;
    t.disk_in += disk_bytes(r.bytes_in);
    t.disk_out += disk_bytes(out);
    if (r.state == RowState::kApplied && r.bytes_out < r.bytes_in) t.applied_saved += r.bytes_in - r.bytes_out;
  }
  t.saved = t.bytes_in - t.bytes_out;
  return t;
}

uint64_t RowTable::seq() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return seq_;
}

void RowTable::publish(const std::string& type, const std::string& fields) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t seq = bump();
  std::string json = "{\"seq\":" + std::to_string(seq) + ",\"type\":";
  append_json_string(json, type);
  if (!fields.empty()) json += "," + fields;
  json += "}";
  events_.push_back({seq, std::move(json)});
  while (events_.size() > kKeptEvents) {
    // Remembers the newest number lost, so that changes_since can tell a reader with a gap from
    // one that is merely behind.
    dropped_through_ = events_.front().seq;
    events_.pop_front();
  }
}

Changes RowTable::changes_since(uint64_t since) const {
  std::lock_guard<std::mutex> lock(mutex_);
  Changes c;
  c.seq = seq_;
  // A number from before a restart, or events that are no longer kept: the page starts over.
  if (since > seq_ || (since < dropped_through_)) {
    // With dropped_through_ at 40, a reader at 39 has missed event 40 and must reload, while one
    // at 40 has missed nothing.
    c.reset = true;
    return c;
  }
  for (const Row& row : rows_)
    if (row.seq > since) c.rows.push_back(row);
  for (const Event& e : events_)
    if (e.seq > since) c.events.push_back(e.json);
  return c;
}

void RowTable::wait_for_change(uint64_t since, int milliseconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Taken before waiting, so a wake_all during the wait ends it even though seq_ stays put.
  const uint64_t wake = wake_;
  changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return seq_ > since || wake_ != wake; });
}

void RowTable::wake_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++wake_;
  changed_.notify_all();
}

}  // namespace trimvex_ui
