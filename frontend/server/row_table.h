// The batch table: every row, in the order added, under one lock that is held only to copy or
// change rows (never while a file is read or optimised). Each change moves the table's sequence
// number on; the page's event stream asks for what changed after the number it last saw.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/server/row.h"

namespace trimvex_ui {

struct Totals {
  uint64_t files = 0, done = 0, working = 0, queued = 0, failed = 0;
  uint64_t bytes_in = 0, bytes_out = 0, saved = 0, disk_in = 0, disk_out = 0, applied_saved = 0;
};
void write_totals(JsonWriter& out, const Totals& totals);

// What happened after a sequence number: rows as they are now, and the other events in order.
struct Changes {
  uint64_t seq = 0;             // the table's number when they were taken
  bool reset = false;           // the number asked for is unknown here (a restart): reload all
  std::vector<Row> rows;        // changed rows, removed ones included (removed set)
  std::vector<std::string> events;  // other events, each a JSON object with its "seq"
};

class RowTable {
 public:
  // Adds a row (its id is given here) and returns the id.
  uint64_t add(Row row);
  // A copy of the row; false when there is no such row (or it was removed).
  bool get(uint64_t id, Row& out) const;
  // Changes the row under the lock; false when there is none. change returns false to leave it
  // as it was (no event).
  bool update(uint64_t id, const std::function<bool(Row&)>& change);
  // Removes the row (an event tells the page); false when there is none.
  bool remove(uint64_t id, Row* removed = nullptr);
  // Every live row's id, in order.
  std::vector<uint64_t> ids() const;
  // Ids of the live rows the test picks.
  std::vector<uint64_t> select(const std::function<bool(const Row&)>& pick) const;
  // Live rows from index `from`, at most count; total receives how many there are.
  std::vector<Row> page(size_t from, size_t count, size_t& total, uint64_t& seq) const;
  Totals totals() const;
  uint64_t seq() const;

  // Events that are no row: type and the JSON of its fields (without braces), e.g.
  // "notice", "\"text\":\"...\"".
  void publish(const std::string& type, const std::string& fields);

  Changes changes_since(uint64_t since) const;
  // Waits until something changed after since, or the time passed, or wake_all was called.
  void wait_for_change(uint64_t since, int milliseconds) const;
  void wake_all();

 private:
  uint64_t bump();  // under the lock
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Row> rows_;  // id = index + 1
  uint64_t seq_ = 0;
  struct Event {
    uint64_t seq;
    std::string json;
  };
  std::deque<Event> events_;
  uint64_t dropped_through_ = 0;  // events up to this number are no longer kept
  uint64_t wake_ = 0;
};

}  // namespace trimvex_ui
