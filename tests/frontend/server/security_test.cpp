// The security table: requests a hostile web page (or a confused one) could send to the server on
// loopback. Each must be refused with its status and a reason, and nothing may change: the file on
// disk, the rows, the journal. The last case is the same request done right, which does change it.
#include <gtest/gtest.h>

#include "raw_http.h"
#include "server_fixture.h"

using namespace frontendtest;
using namespace testsupport;

namespace {

// Sends requests as raw text, so that headers a client library would set or correct can be wrong,
// missing or doubled. SetUp brings one image to ready and records its bytes and the number of
// rows. Each entry of kCases is a template that filled completes and raw_http sends; the status,
// the JSON reason and the headers are checked, then the fixture compares file, row and journal
// with the recorded state. The cases share one server, and the correct request comes last because
// it uses up the ready row. A second test varies the loopback name in Host and Origin.
struct SecurityCase {
  const char* name;
  // The request; HOST, PORT, TOKEN and BODY are filled in.
  const char* request;
  // Kept apart from the request so that LENGTH can be counted from it. It is empty where the
  // request has no BODY mark, also when the body is written straight into the request.
  const char* body;
  int status;
};

// Replaces each occurrence, as HOST often stands in both Host and Origin. Case matters, so the
// header name "Host:" stays. The search starts from the front after each replacement, so value
// must not contain key, or the loop would not end.
std::string filled(std::string text, const std::string& key, const std::string& value) {
  for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

class SecurityTable : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<Server>(root.path());
    path = copy_corpus_file("png/real/tango-icon-address-book-new-32.png", files.path());
    // Read before the file is added, so it is the state from before the server knew the path.
    original = read_bytes(path);
    const Answer added = server->post("/api/add", "{\"paths\":[" + json_text(path) + "]}");
    ASSERT_EQ(added.status, 200) << added.body;
    id = server->row_of(path);
    // 0 is taken as "no row"; going on with it would make the later checks meaningless.
    ASSERT_NE(id, 0u);
    ASSERT_EQ(server->wait_finished(id).state, trimvex_ui::RowState::kReady);
    // Counted once the row is ready, so a row added by a refused request shows as a difference.
    rows_before = server->session().table().ids().size();
  }

  // Nothing a refused request could have touched has moved.
  void expect_nothing_changed() {
    EXPECT_EQ(read_bytes(path), original);
    trimvex_ui::Row row;
    // ASSERT leaves only this helper, not the test that called it; the loop goes on to the next
    // case.
    ASSERT_TRUE(server->session().table().get(id, row));
    EXPECT_EQ(row.state, trimvex_ui::RowState::kReady);
    EXPECT_EQ(server->session().table().ids().size(), rows_before);
    // Asked through the fixture's normal call, which also shows that the server still answers
    // after the refused request.
    const Answer journal = server->get("/api/journal");
    EXPECT_EQ(journal.json.find("entries")->items().size(), 0u);
  }

  TempDir root, files;
  std::unique_ptr<Server> server;
  std::string path;
  std::vector<uint8_t> original;
  uint64_t id = 0;
  size_t rows_before = 0;
};

// Row 1 is the one SetUp added, so a request that slipped through would really change the file. An
// id that did not exist would be refused anyway and prove nothing about the other checks.
const char* const kApply = "{\"ids\":[1]}";

const SecurityCase kCases[] = {
    {"no token", "POST /api/apply HTTP/1.1\r\nHost: HOST\r\nOrigin: http://HOST\r\nContent-Type: application/json\r\n"
                 "Content-Length: LENGTH\r\n\r\nBODY", kApply, 403},
    {"wrong token", "POST /api/apply HTTP/1.1\r\nHost: HOST\r\nOrigin: http://HOST\r\nX-Trimvex-Token: 0123456789abcdef"
                    "0123456789abcdef0123456789abcdef0123456789abcdef\r\nContent-Type: application/json\r\n"
                    "Content-Length: LENGTH\r\n\r\nBODY", kApply, 403},
    {"token in the address only", "GET /api/rows?token=TOKEN HTTP/1.1\r\nHost: HOST\r\n\r\n", "", 403},
    {"reading without a token", "GET /api/rows HTTP/1.1\r\nHost: HOST\r\n\r\n", "", 403},
    {"a foreign Host", "POST /api/apply HTTP/1.1\r\nHost: evil.example\r\nOrigin: http://evil.example\r\n"
                       "X-Trimvex-Token: TOKEN\r\nContent-Type: application/json\r\nContent-Length: LENGTH\r\n\r\nBODY",
     kApply, 421},
    {"a rebinding Host", "POST /api/apply HTTP/1.1\r\nHost: 127.0.0.1.evil.example:PORT\r\n"
                         "Origin: http://127.0.0.1.evil.example:PORT\r\nX-Trimvex-Token: TOKEN\r\n"
                         "Content-Type: application/json\r\nContent-Length: LENGTH\r\n\r\nBODY", kApply, 421},
    {"a Host with another port", "GET /api/rows HTTP/1.1\r\nHost: 127.0.0.1:1\r\nX-Trimvex-Token: TOKEN\r\n\r\n", "", 421},
    {"a page file under a foreign Host", "GET / HTTP/1.1\r\nHost: evil.example:PORT\r\n\r\n", "", 421},
    {"two Host headers", "GET /api/rows HTTP/1.1\r\nHost: HOST\r\nHost: evil.example\r\nX-Trimvex-Token: TOKEN\r\n\r\n",
     "", 421},
    {"a cross-origin POST", "POST /api/apply HTTP/1.1\r\nHost: HOST\r\nOrigin: http://evil.example\r\n"
                            "X-Trimvex-Token: TOKEN\r\nContent-Type: application/json\r\nContent-Length: LENGTH\r\n\r\nBODY",
     kApply, 403},
    {"a POST without Origin", "POST /api/apply HTTP/1.1\r\nHost: HOST\r\nX-Trimvex-Token: TOKEN\r\n"
                              "Content-Type: application/json\r\nContent-Length: LENGTH\r\n\r\nBODY", kApply, 403},
    {"a cross-site fetch", "POST /api/apply HTTP/1.1\r\nHost: HOST\r\nOrigin: http://HOST\r\nSec-Fetch-Site: cross-site\r\n"
                           "X-Trimvex-Token: TOKEN\r\nContent-Type: application/json\r\nContent-Length: LENGTH\r\n\r\nBODY",
     kApply, 403},
    {"a form-encoded POST", "POST /api/apply HTTP/1.1\r\nHost: HOST\r\nOrigin: http://HOST\r\nX-Trimvex-Token: TOKEN\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: LENGTH\r\n\r\nBODY",
     "ids=1", 415},
    {"a text/plain POST", "POST /api/apply HTTP/1.1\r\nHost: HOST\r\nOrigin: http://HOST\r\nX-Trimvex-Token: TOKEN\r\n"
                          "Content-Type: text/plain\r\nContent-Length: LENGTH\r\n\r\nBODY", kApply, 415},
    {"an oversized body", "POST /api/apply HTTP/1.1\r\nHost: HOST\r\nOrigin: http://HOST\r\nX-Trimvex-Token: TOKEN\r\n"
                          "Content-Type: application/json\r\nContent-Length: 2097152\r\n\r\n{\"ids\":[", "", 413},
    {"a chunked body", "POST /api/apply HTTP/1.1\r\nHost: HOST\r\nOrigin: http://HOST\r\nX-Trimvex-Token: TOKEN\r\n"
                       "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\nb\r\n{\"ids\":[1]}\r\n0\r\n\r\n",
     "", 411},
    {"malformed JSON", "POST /api/apply HTTP/1.1\r\nHost: HOST\r\nOrigin: http://HOST\r\nX-Trimvex-Token: TOKEN\r\n"
                       "Content-Type: application/json\r\nContent-Length: LENGTH\r\n\r\nBODY", "{\"ids\":[1,]}", 400},
    {"JSON that is no object", "POST /api/apply HTTP/1.1\r\nHost: HOST\r\nOrigin: http://HOST\r\nX-Trimvex-Token: TOKEN\r\n"
                               "Content-Type: application/json\r\nContent-Length: LENGTH\r\n\r\nBODY", "[1]", 400},
    {"an unknown field", "POST /api/apply HTTP/1.1\r\nHost: HOST\r\nOrigin: http://HOST\r\nX-Trimvex-Token: TOKEN\r\n"
                         "Content-Type: application/json\r\nContent-Length: LENGTH\r\n\r\nBODY",
     "{\"ids\":[1],\"path\":\"/etc/passwd\"}", 400},
    {"an id that does not exist", "POST /api/apply HTTP/1.1\r\nHost: HOST\r\nOrigin: http://HOST\r\nX-Trimvex-Token: TOKEN\r\n"
                                  "Content-Type: application/json\r\nContent-Length: LENGTH\r\n\r\nBODY",
     "{\"ids\":[999]}", 404},
    {"a file id that does not exist", "GET /api/file/999/original HTTP/1.1\r\nHost: HOST\r\nX-Trimvex-Token: TOKEN\r\n\r\n",
     "", 404},
    {"a path that does not exist", "POST /api/add HTTP/1.1\r\nHost: HOST\r\nOrigin: http://HOST\r\nX-Trimvex-Token: TOKEN\r\n"
                                   "Content-Type: application/json\r\nContent-Length: LENGTH\r\n\r\nBODY",
     "{\"paths\":[\"/no/such/folder/a.png\"]}", 404},
    {"browsing a folder that does not exist",
     "GET /api/browse?path=/no/such/folder HTTP/1.1\r\nHost: HOST\r\nX-Trimvex-Token: TOKEN\r\n\r\n", "", 404},
    {"another method", "PUT /api/apply HTTP/1.1\r\nHost: HOST\r\nOrigin: http://HOST\r\nX-Trimvex-Token: TOKEN\r\n"
                       "Content-Type: application/json\r\nContent-Length: LENGTH\r\n\r\nBODY", kApply, 405},
    {"a body on a GET", "GET /api/rows HTTP/1.1\r\nHost: HOST\r\nX-Trimvex-Token: TOKEN\r\nContent-Length: 5\r\n\r\nhello",
     "", 400},
};

TEST_F(SecurityTable, EveryHostileRequestIsRefusedAndChangesNothing) {
  for (const SecurityCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // BODY is filled last, so no mark is replaced inside a body and the length counted from c.body
    // stays true.
    std::string request = filled(c.request, "HOST", server->host());
    request = filled(request, "PORT", std::to_string(server->port()));
    request = filled(request, "TOKEN", server->token());
    // For kApply this gives 11. Requests that write their own Content-Length have no LENGTH mark
    // and keep the number they claim.
    request = filled(request, "LENGTH", std::to_string(std::string(c.body).size()));
    request = filled(request, "BODY", c.body);
    const RawAnswer answer = raw_http(server->port(), request);
    // raw_http leaves the status at 0 when it gets no HTTP/1.1 status line, so a connection that
    // is merely dropped fails here too.
    EXPECT_EQ(answer.status, c.status) << answer.head << "\n" << answer.body;
    // A reason in words, as JSON.
    trimvex_ui::Json body;
    std::string error;
    ASSERT_TRUE(trimvex_ui::parse_json(answer.body, body, error)) << answer.body;
    // ASSERT, because the next line uses the pointer.
    ASSERT_NE(body.find("error"), nullptr);
    EXPECT_FALSE(body.find("error")->as_string().empty());
    // Without these headers a browser does not let a page of another origin read the answer, so
    // even a refusal must not carry one.
    EXPECT_EQ(answer.head.find("Access-Control-"), std::string::npos);
    // The protective headers are expected on refusals as well, whichever check turned the request
    // down.
    EXPECT_NE(answer.head.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
    EXPECT_NE(answer.head.find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_NE(answer.head.find("X-Content-Type-Options: nosniff"), std::string::npos);
    EXPECT_NE(answer.head.find("Referrer-Policy: no-referrer"), std::string::npos);
    // Inside the loop, so a change is reported under the name of the case that caused it.
    expect_nothing_changed();
  }

  // The same call done right changes the file: the table above is not refusing everything.
  const std::string request = filled(filled("POST /api/apply HTTP/1.1\r\nHost: HOST\r\nOrigin: http://HOST\r\n"
                                        "X-Trimvex-Token: TOKEN\r\nContent-Type: application/json\r\n"
                                        "Content-Length: 11\r\n\r\n{\"ids\":[1]}",
                                        "HOST", server->host()),
                                   "TOKEN", server->token());
  // The length 11 is written out here and must follow the body if that changes.
  const RawAnswer done = raw_http(server->port(), request);
  EXPECT_EQ(done.status, 200) << done.body;
  EXPECT_NE(read_bytes(path), original);
  EXPECT_EQ(done.head.find("Access-Control-"), std::string::npos);
}

// Every name the page may use for the server is taken, with its own Origin; localhost and the IPv6
// loopback are as good as 127.0.0.1.
TEST_F(SecurityTable, EachLoopbackNameIsServedWithItsOwnOrigin) {
  for (const std::string name : {"127.0.0.1", "localhost", "[::1]"}) {
    SCOPED_TRACE(name);
    const std::string host = name + ":" + std::to_string(server->port());
    // A GET is served without an Origin, while the table above expects 403 for a POST that lacks
    // one.
    RawAnswer a = raw_http(server->port(), "GET /api/rows HTTP/1.1\r\nHost: " + host + "\r\nX-Trimvex-Token: " +
                                               server->token() + "\r\n\r\n");
    EXPECT_EQ(a.status, 200);
    // The Origin must be the page's own: another loopback name is another origin.
    const std::string other = name == "localhost" ? "http://127.0.0.1:" : "http://localhost:";
    // Pausing shows in /api/state, so the test can tell a refused request from one that was
    // carried out.
    const std::string pause = "{\"action\":\"pause\"}";
    // Ends right after "Origin: ", so the same request can be sent twice with nothing but the
    // origin changed.
    const std::string post = "POST /api/control HTTP/1.1\r\nHost: " + host + "\r\nX-Trimvex-Token: " + server->token() +
                             "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(pause.size()) +
                             "\r\nOrigin: ";
    a = raw_http(server->port(), post + other + std::to_string(server->port()) + "\r\n\r\n" + pause);
    EXPECT_EQ(a.status, 403);
    // The status alone would not show that the refusal came before the action.
    EXPECT_FALSE(server->get("/api/state").json.find("paused")->as_bool());
    a = raw_http(server->port(), post + "http://" + host + "\r\n\r\n" + pause);
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(server->get("/api/state").json.find("paused")->as_bool());
    // The three names share one session; left paused, the next name would fail its check that the
    // refused POST did not pause.
    server->session().resume();
  }
}

}  // namespace
