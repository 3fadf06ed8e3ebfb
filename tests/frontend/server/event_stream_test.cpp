// The page learns what happens through one streamed answer: rows as they change, removals, totals,
// and a reset when the number it asks from is not this run's.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "server_fixture.h"

using namespace frontendtest;
using namespace testsupport;

namespace {

// Reads the stream from since until `enough` says so (or a minute passes); returns its lines.
std::vector<trimvex_ui::Json> read_stream(Server& server, uint64_t since,
                                          const std::function<bool(const std::vector<trimvex_ui::Json>&)>& enough) {
  std::vector<trimvex_ui::Json> lines;
  // Holds the start of a line whose end has not arrived yet, since a chunk from the network can
  // stop anywhere.
  std::string pending;
  httplib::Client client("127.0.0.1", server.port());
  // Limits the silence between two reads. The clock taken below is looked at only when a chunk
  // arrives, so it could not end a stream that says nothing.
  client.set_read_timeout(60, 0);
  const auto start = std::chrono::steady_clock::now();
  client.Get(("/api/events?since=" + std::to_string(since)).c_str(), server.page_headers(),
             [&](const char* data, size_t size) {
               pending.append(data, size);
               // Takes out every complete line and leaves the rest: after "A\nB" the line A is
               // parsed and B waits for its newline.
               for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                 trimvex_ui::Json j;
                 std::string error;
                 EXPECT_TRUE(trimvex_ui::parse_json(pending.substr(0, end), j, error)) << pending.substr(0, end);
                 lines.push_back(j);
                 pending.erase(0, end + 1);
               }
               // Returning false makes the client drop the connection, which is how a stream that
               // stays open is ended. The test runs once per chunk, so the result can hold lines
               // beyond the one that was enough.
               return !enough(lines) && std::chrono::steady_clock::now() - start < std::chrono::seconds(60);
             });
  return lines;
}

bool has(const std::vector<trimvex_ui::Json>& lines, const std::string& type,
         const std::function<bool(const trimvex_ui::Json&)>& pick = nullptr) {
  // The type is compared before pick runs, so pick may use fields that only lines of that type
  // carry.
  for (const trimvex_ui::Json& l : lines)
    if (l.find("type") && l.find("type")->as_string() == type && (!pick || pick(l))) return true;
  return false;
}

TEST(EventStream, RowsRemovalsTotalsAndReset) {
  TempDir root, files;
  Server server(root.path());
  const std::string path = copy_corpus_file("png/real/tango-icon-address-book-new-32.png", files.path());
  // Taken before the file is added, so the row's changes come after this number whichever of the
  // two threads gets ahead.
  const uint64_t since = server.session().table().seq();

  std::thread adder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server.post("/api/add", "{\"paths\":[" + json_text(path) + "]}");
  });
  const auto lines = read_stream(server, since, [](const std::vector<trimvex_ui::Json>& l) {
    return has(l, "row", [](const trimvex_ui::Json& j) { return j.find("row")->find("state")->as_string() == "ready"; });
  });
  // Joined before the first ASSERT, which returns from the test on failure; destroying a thread
  // that is still joinable would end the whole program.
  adder.join();
  ASSERT_TRUE(has(lines, "row"));
  EXPECT_TRUE(has(lines, "totals", [](const trimvex_ui::Json& j) { return j.find("totals")->find("files")->as_number() == 1; }));
  // Numbers only grow along the stream.
  double last = 0;
  for (const trimvex_ui::Json& l : lines) {
    ASSERT_NE(l.find("seq"), nullptr);
    // Equal numbers pass, so several lines may share one; only a step back fails.
    EXPECT_GE(l.find("seq")->as_number(), last);
    last = l.find("seq")->as_number();
  }

  // The removal is posted before the stream is opened, so this also checks that events after the
  // given number are delivered to a late reader.
  const uint64_t before_removal = server.session().table().seq();
  const uint64_t id = server.row_of(path);
  server.post("/api/remove", "{\"ids\":[" + std::to_string(id) + "]}");
  const auto removal = read_stream(server, before_removal, [](const std::vector<trimvex_ui::Json>& l) { return has(l, "removed"); });
  EXPECT_TRUE(has(removal, "removed", [&](const trimvex_ui::Json& j) {
    return j.find("ids")->items().size() == 1 && j.find("ids")->items()[0].as_number() == double(id);
  }));

  // A number from another run (a restart): the page is told to start over.
  const auto reset = read_stream(server, server.session().table().seq() + 1000,
                                 [](const std::vector<trimvex_ui::Json>& l) { return !l.empty(); });
  ASSERT_FALSE(reset.empty());
  // The number asked from is 1000 ahead of the table's own, and the reset has to be the very first
  // line, before any row.
  EXPECT_EQ(reset[0].find("type")->as_string(), "reset");
}

}  // namespace
