// Nothing is written until the user says so, and then only over the version of the file the
// result was made from.
#include <gtest/gtest.h>

#include "core/platform/platform.h"
#include "server_fixture.h"

using namespace frontendtest;
using namespace testsupport;

namespace {

// Drives the server's HTTP API on real files to check when a result may reach the disk. Each test
// gets a fresh server and an empty files folder, so rows, settings and journal entries do not
// carry over between tests. Control runs from an add or upload request, through a wait for the
// row's state, to an apply request or the automatic apply. The wait has to come first, because the
// optimising goes on after the add request has been answered. The bytes on disk and the journal
// then show whether anything was written.
class ApplyGuard : public ::testing::Test {
 protected:
  void SetUp() override { server = std::make_unique<Server>(root.path()); }
  // Members are destroyed in reverse order, so the server goes before the folders it works in.
  TempDir root, files;
  std::unique_ptr<Server> server;
};

TEST_F(ApplyGuard, AResultIsHeldWithoutWritingAndNeverWritesOverAnEdit) {
  const std::string path = copy_corpus_file("png/real/tango-icon-address-book-new-128-rsvg-convert.png", files.path());
  const std::vector<uint8_t> original = read_bytes(path);
  server->post("/api/add", "{\"paths\":[" + json_text(path) + "]}");
  const uint64_t id = server->row_of(path);
  const trimvex_ui::Row ready = server->wait_finished(id);
  ASSERT_EQ(ready.state, trimvex_ui::RowState::kReady);
  EXPECT_LT(ready.bytes_out, ready.bytes_in);
  EXPECT_EQ(read_bytes(path), original);  // held, not written

  // Saved again by its user (another picture), with its old time put back.
  const std::vector<uint8_t> edited = read_bytes(corpus_path("png/real/tango-icon-address-book-new-32.png"));
  // The time is read before the write and put back after it, so the modification time alone cannot
  // give the edit away. The apply below must notice it by something else.
  const platform::FileTime time = platform::file_mtime(path);
  write_bytes(path, edited);
  platform::restore_mtime(path, time);

  const Answer applied = server->post("/api/apply", "{\"ids\":[" + std::to_string(id) + "]}");
  ASSERT_EQ(applied.status, 200);
  // The request as a whole answers 200 even though its one file is refused; the outcome for each
  // id is in the results array.
  EXPECT_EQ(applied.json.find("results")->items()[0].find("state")->as_string(), "stale") << applied.body;
  EXPECT_EQ(read_bytes(path), edited);
  EXPECT_TRUE(server->get("/api/journal").json.find("entries")->items().empty());

  // Run again on the file as it now is, then applied.
  server->post("/api/rerun", "{\"ids\":[" + std::to_string(id) + "]}");
  // The rerun keeps the row's id, so the same id is waited for and applied again.
  ASSERT_EQ(server->wait_finished(id).state, trimvex_ui::RowState::kReady);
  const Answer again = server->post("/api/apply", "{\"ids\":[" + std::to_string(id) + "]}");
  EXPECT_EQ(again.json.find("results")->items()[0].find("state")->as_string(), "applied") << again.body;
  EXPECT_NE(read_bytes(path), edited);
}

TEST_F(ApplyGuard, ApplyAsSoonAsDoneWritesEachResultWhenItIsMade) {
  // Set before the file is added, so that its run already uses both settings; the mode checked
  // below shows that lossless took effect.
  const Answer set = server->post("/api/settings", "{\"settings\":{\"lossless\":true},\"apply_when_done\":true}");
  ASSERT_EQ(set.status, 200) << set.body;
  const std::string path = copy_corpus_file("png/real/tango-icon-address-book-new-128-rsvg-convert.png", files.path());
  const std::vector<uint8_t> original = read_bytes(path);
  server->post("/api/add", "{\"paths\":[" + json_text(files.path()) + "]}");
  const uint64_t id = server->row_of(path);
  // No apply request is sent here. A ready row does not end the wait, but a failed one does, so
  // that a failure shows its reason.
  const trimvex_ui::Row row = server->wait_for(id, [](const trimvex_ui::Row& r) {
    return r.state == trimvex_ui::RowState::kApplied || r.state == trimvex_ui::RowState::kFailed;
  });
  EXPECT_EQ(row.state, trimvex_ui::RowState::kApplied) << row.reason;
  EXPECT_EQ(row.mode, "png lossless");
  EXPECT_LT(read_bytes(path).size(), original.size());
  EXPECT_EQ(server->get("/api/journal").json.find("entries")->items().size(), 1u);
}

// An image dropped on the page is optimised from memory; its result can be downloaded, never applied.
TEST_F(ApplyGuard, ADroppedImageIsOnlyEverDownloadable) {
  const std::vector<uint8_t> png = read_bytes(corpus_path("png/real/tango-icon-address-book-new-32.png"));
  static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  // Three bytes become four characters, and bytes past the end count as zero. The two bytes 0x68
  // 0x69 give v = 0x686900, so the indices are 26, 6 and 36, and the text is "aGk=" with one pad.
  for (size_t i = 0; i < png.size(); i += 3) {
    const uint32_t v = uint32_t(png[i]) << 16 | (i + 1 < png.size() ? uint32_t(png[i + 1]) << 8 : 0) |
                       (i + 2 < png.size() ? png[i + 2] : 0);
    b64 += kB64[v >> 18];
    b64 += kB64[(v >> 12) & 63];
    b64 += i + 1 < png.size() ? kB64[(v >> 6) & 63] : '=';
    b64 += i + 2 < png.size() ? kB64[v & 63] : '=';
  }
  const Answer up = server->post("/api/upload", "{\"name\":\"icon.png\",\"data\":\"" + b64 + "\"}");
  ASSERT_EQ(up.status, 200) << up.body;
  const uint64_t id = uint64_t(up.json.find("row")->find("id")->as_number());
  EXPECT_TRUE(up.json.find("row")->find("uploaded")->as_bool());
  ASSERT_EQ(server->wait_finished(id).state, trimvex_ui::RowState::kReady);
  const Answer result = server->get("/api/file/" + std::to_string(id) + "/result?download=1");
  EXPECT_EQ(result.status, 200);
  EXPECT_LT(result.body.size(), png.size());
  EXPECT_NE(result.headers.find("Content-Disposition")->second.find("icon.png"), std::string::npos);
  const Answer original = server->get("/api/file/" + std::to_string(id) + "/original");
  EXPECT_EQ(std::vector<uint8_t>(original.body.begin(), original.body.end()), png);
  const Answer applied = server->post("/api/apply", "{\"ids\":[" + std::to_string(id) + "]}");
  EXPECT_NE(applied.json.find("results")->items()[0].find("error")->as_string().find("download"), std::string::npos);
  // The first text is well-formed base64 but holds no image, which gives 415. The second has a
  // space and an exclamation mark, so it already fails as base64 and gives 400.
  EXPECT_EQ(server->post("/api/upload", "{\"name\":\"x.png\",\"data\":\"bm90IGFuIGltYWdl\"}").status, 415);
  EXPECT_EQ(server->post("/api/upload", "{\"name\":\"x.png\",\"data\":\"not base64!\"}").status, 400);
}

}  // namespace
