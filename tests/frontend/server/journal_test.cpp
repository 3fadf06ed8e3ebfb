// The journal through the page's calls: apply keeps the original, revert puts it back byte for
// byte, never over a file edited since, also after a restart; the size limit lets the oldest go.
#include <gtest/gtest.h>

#include "core/platform/file_replace.h"
#include "core/platform/platform.h"
#include "frontend/server/journal.h"
#include "server_fixture.h"
#include "trimvex/trimvex.h"

using namespace frontendtest;
using namespace testsupport;

namespace {

// Drives a server through its /api calls and compares three views of one change: the answer, the
// bytes on disk and the list from /api/journal. The JournalCalls tests start from ready_row, which
// adds a copied image and waits for its result, so that apply has something to write. Row ids,
// which are numbers, go to apply and revert; the calls under /api/journal take entry ids, which
// are strings. The last test leaves the server out and opens Journal twice on one folder.
const char* const kSmall = "png/real/tango-icon-address-book-new-32.png";
const char* const kIcon = "png/real/tango-icon-address-book-new-128-rsvg-convert.png";

class JournalCalls : public ::testing::Test {
 protected:
  void SetUp() override { server = std::make_unique<Server>(root.path()); }

  // Adds a copy of the corpus file and waits for its result.
  uint64_t ready_row(const char* corpus, std::string& path, const std::string& name = "") {
    // path is filled for the caller, who reads the file through it later; row_of also finds the
    // row by it.
    path = copy_corpus_file(corpus, files.path(), name);
    const Answer added = server->post("/api/add", "{\"paths\":[" + json_text(path) + "]}");
    // EXPECT, because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns an id. After a failure the helper goes on.
    EXPECT_EQ(added.status, 200) << added.body;
    const uint64_t id = server->row_of(path);
    EXPECT_EQ(server->wait_finished(id).state, trimvex_ui::RowState::kReady);
    return id;
  }
  // An error that is not a string becomes "", so a test can compare without a case for success.
  // Only the first result is read, which is enough because these calls send one id each.
  std::string first_error(const Answer& a) {
    const trimvex_ui::Json* e = a.json.find("results")->items().at(0).find("error");
    return e->is_string() ? e->as_string() : "";
  }
  std::string first_state(const Answer& a) { return a.json.find("results")->items().at(0).find("state")->as_string(); }
  // Returned by value, so the entries outlive the temporary Answer they were parsed into.
  std::vector<trimvex_ui::Json> journal_entries() { return server->get("/api/journal").json.find("entries")->items(); }

  // Declared before server, so they are destroyed after it: the server ends while its root and the
  // images' folder still exist.
  TempDir root, files;
  std::unique_ptr<Server> server;
};

TEST_F(JournalCalls, ApplyKeepsTheOriginalAndRevertPutsItBackByteForByte) {
  std::string path;
  const uint64_t id = ready_row(kIcon, path);
  // Bytes and time have to be taken before apply, which replaces the file at this path.
  const std::vector<uint8_t> original = read_bytes(path);
  const platform::FileTime original_time = platform::file_mtime(path);
  // Fetched before apply, so the file can be compared with exactly what the page was offered.
  const Answer result = server->get("/api/file/" + std::to_string(id) + "/result");
  ASSERT_EQ(result.status, 200);

  const Answer applied = server->post("/api/apply", "{\"ids\":[" + std::to_string(id) + "]}");
  ASSERT_EQ(applied.status, 200);
  EXPECT_EQ(first_state(applied), "applied") << applied.body;
  EXPECT_EQ(read_bytes(path), std::vector<uint8_t>(result.body.begin(), result.body.end()));
  const auto entries = journal_entries();
  ASSERT_EQ(entries.size(), 1u);
  // The entry describes the kept original, not the result that now lies at the path.
  EXPECT_EQ(entries[0].find("sha256")->as_string(), trimvex::content_sha256(original));
  EXPECT_EQ(entries[0].find("bytes")->as_number(), double(original.size()));
  // The page can still show the original: it comes from the journal now.
  const Answer shown = server->get("/api/file/" + std::to_string(id) + "/original");
  EXPECT_EQ(std::vector<uint8_t>(shown.body.begin(), shown.body.end()), original);

  const Answer reverted = server->post("/api/revert", "{\"ids\":[" + std::to_string(id) + "]}");
  EXPECT_EQ(first_state(reverted), "reverted") << reverted.body;
  EXPECT_EQ(read_bytes(path), original);
  // Writing the bytes back would by itself leave a new modification time, so the old one has to be
  // restored too, down to the nanoseconds.
  const platform::FileTime back = platform::file_mtime(path);
  EXPECT_EQ(back.seconds, original_time.seconds);
  EXPECT_EQ(back.nanoseconds, original_time.nanoseconds);
  EXPECT_TRUE(journal_entries().empty());
}

TEST_F(JournalCalls, ARevertNeverWritesOverAFileEditedSince) {
  std::string path;
  const uint64_t id = ready_row(kIcon, path);
  const std::vector<uint8_t> original = read_bytes(path);
  ASSERT_EQ(first_state(server->post("/api/apply", "{\"ids\":[" + std::to_string(id) + "]}")), "applied");
  // Six bytes that match neither the original nor the result, so the file on disk is in neither
  // state the journal knows.
  const std::vector<uint8_t> edited = {'e', 'd', 'i', 't', 'e', 'd'};
  write_bytes(path, edited);

  const Answer refused = server->post("/api/revert", "{\"ids\":[" + std::to_string(id) + "]}");
  // A refusal leaves the row as it was, still "applied"; the reason travels beside it in the error
  // field.
  EXPECT_EQ(first_state(refused), "applied");
  EXPECT_NE(first_error(refused).find("changed since it was applied"), std::string::npos) << refused.body;
  EXPECT_EQ(read_bytes(path), edited);
  const auto entries = journal_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].find("state")->as_string(), "edited");

  // Both kept: the original can be saved beside the edited file, never over anything.
  const std::string entry = entries[0].find("id")->as_string();
  const Answer saved = server->post("/api/journal/save_beside", "{\"ids\":[" + json_text(entry) + "]}");
  // This call reports the new file's name in the error field even though the copy was written.
  EXPECT_NE(first_error(saved).find("saved as"), std::string::npos) << saved.body;
  EXPECT_EQ(read_bytes(files.file("tango-icon-address-book-new-128-rsvg-convert (original).png")), original);
  // The name from the first save is taken now, so the second copy gets "(original 2)" instead of
  // replacing it.
  server->post("/api/journal/save_beside", "{\"ids\":[" + json_text(entry) + "]}");
  EXPECT_EQ(read_bytes(files.file("tango-icon-address-book-new-128-rsvg-convert (original 2).png")), original);
  EXPECT_EQ(read_bytes(path), edited);
}

TEST_F(JournalCalls, ARestartKeepsTheJournalAndRevertsFromIt) {
  std::string path;
  const uint64_t id = ready_row(kIcon, path);
  const std::vector<uint8_t> original = read_bytes(path);
  ASSERT_EQ(first_state(server->post("/api/apply", "{\"ids\":[" + std::to_string(id) + "]}")), "applied");
  const std::vector<uint8_t> applied = read_bytes(path);

  server->restart();
  EXPECT_TRUE(server->session().table().ids().empty());  // rows are this run's; the journal is not
  const auto entries = journal_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].find("path")->as_string(), system_path(path));
  EXPECT_EQ(read_bytes(path), applied);
  // The restart emptied the table, so no row id is left for /api/revert; the entry id is the way
  // back.
  const Answer reverted =
      server->post("/api/journal/revert", "{\"ids\":[" + json_text(entries[0].find("id")->as_string()) + "]}");
  EXPECT_EQ(first_state(reverted), "reverted") << reverted.body;
  EXPECT_EQ(read_bytes(path), original);
  EXPECT_TRUE(journal_entries().empty());
  // An id the journal does not hold fails the whole call with 404, unlike an edited file, which
  // gets a result with its own error.
  EXPECT_EQ(server->post("/api/journal/revert", "{\"ids\":[\"0000\"]}").status, 404);
}

TEST_F(JournalCalls, TheSizeLimitLetsTheOldestGoFirstAndSaysSo) {
  std::vector<std::string> paths(3);
  std::vector<uint64_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(ready_row(kIcon, paths[i], "icon" + std::to_string(i) + ".png"));
  const uint64_t size = read_bytes(paths[0]).size();
  // Room for exactly two originals. With S bytes each, the third apply would bring the journal to
  // 3S, over 2S, so icon0.png goes and 2S remains, which still fits.
  server->post("/api/journal/limit", "{\"bytes\":" + std::to_string(2 * size) + "}");
  // Taken before the applies, so changes_since covers the events they cause.
  const uint64_t seq = server->session().table().seq();
  // One call per id fixes the order of age: paths[0] is the oldest entry.
  for (uint64_t id : ids) ASSERT_EQ(first_state(server->post("/api/apply", "{\"ids\":[" + std::to_string(id) + "]}")), "applied");

  const auto entries = journal_entries();  // newest first
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].find("path")->as_string(), system_path(paths[2]));
  EXPECT_EQ(entries[1].find("path")->as_string(), system_path(paths[1]));
  const trimvex_ui::Changes changes = server->session().table().changes_since(seq);
  bool told = false;
  // Both words must be in the same event; a notice about another file does not count.
  for (const std::string& e : changes.events) told |= e.find("\"notice\"") != std::string::npos && e.find("icon0.png") != std::string::npos;
  EXPECT_TRUE(told);
  // The first row can no longer be reverted, and says why; the others can.
  trimvex_ui::Row first;
  server->session().table().get(ids[0], first);
  EXPECT_TRUE(first.journal_id.empty());
  EXPECT_NE(first.reason.find("left the journal"), std::string::npos);
  EXPECT_NE(first_error(server->post("/api/revert", "{\"ids\":[" + std::to_string(ids[0]) + "]}")), "");
  EXPECT_EQ(first_state(server->post("/api/revert", "{\"ids\":[" + std::to_string(ids[2]) + "]}")), "reverted");

  // A file larger than the whole limit is not applied at all: its original could not be kept.
  server->post("/api/journal/limit", "{\"bytes\":100}");
  std::string big;
  const uint64_t id = ready_row(kIcon, big, "big.png");
  const std::vector<uint8_t> before = read_bytes(big);
  const Answer refused = server->post("/api/apply", "{\"ids\":[" + std::to_string(id) + "]}");
  // The row stays "ready" and the file keeps its bytes: an original over 100 bytes is turned down
  // before anything is written.
  EXPECT_EQ(first_state(refused), "ready");
  EXPECT_NE(first_error(refused).find("limit"), std::string::npos) << refused.body;
  EXPECT_EQ(read_bytes(big), before);
}

// A run that ended between keeping an original and writing the file: the next start looks at
// the file to settle the record, so no entry claims a revert it cannot do.
TEST(JournalRecords, PendingEntriesAreSettledByTheFileOnDisk) {
  TempDir dir;
  const std::string folder = dir.file("journal");
  const std::string replaced = dir.file("replaced.png"), untouched = dir.file("untouched.png");
  const std::vector<uint8_t> original(100, 'o'), result(60, 'r');
  {
    // The scope ends the first journal right after begin, with nothing recorded about whether the
    // files were written.
    trimvex_ui::Journal journal(folder, 1 << 20);
    trimvex_ui::JournalEntry a, b;
    std::string error;
    ASSERT_TRUE(journal.begin(replaced, original, trimvex::content_sha256(original), -1, result.size(),
                              trimvex::content_sha256(result), a, error));
    ASSERT_TRUE(journal.begin(untouched, original, trimvex::content_sha256(original), -1, result.size(),
                              trimvex::content_sha256(result), b, error));
  }
  // The two possible endings: one file holds the result's bytes, the other still its original.
  write_bytes(replaced, result);
  write_bytes(untouched, original);
  // The limit of 1 MiB is far above the two originals of 100 bytes, so the entry for untouched is
  // gone because of its file's content, not for lack of room.
  trimvex_ui::Journal journal(folder, 1 << 20);
  const auto entries = journal.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, replaced);
  EXPECT_EQ(entries[0].state, "applied");
  std::vector<uint8_t> kept;
  EXPECT_TRUE(journal.original(entries[0], kept));
  EXPECT_EQ(kept, original);
}

}  // namespace
