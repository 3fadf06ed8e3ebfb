// A trimvex-ui server started in the test's own process on a free loopback port, with its data,
// cache and runtime folders in a temporary folder, and a client that talks to it as the page does.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "core/platform/user_files.h"
#include "frontend/server/http_server.h"
#include "frontend/server/json.h"
#include "frontend/server/session.h"
#include "frontend/server/token.h"
#include "frontend/server/user_folders.h"
#include "support/test_support.h"

namespace frontendtest {

// A path as the server keeps it: absolute, in the system's own form ("\\" on Windows).
inline std::string system_path(const std::string& path) { return platform::absolute_path(path); }

struct Answer {
  int status = 0;
  std::string body;
  trimvex_ui::Json json;
  httplib::Headers headers;
};

class Server {
 public:
  // root holds the program's own folders (data, cache, runtime); it outlives a restart.
  explicit Server(const std::string& root) : folders_(trimvex_ui::folders_under(root)) { start(); }
  ~Server() { stop(); }

  void start() {
    session_ = std::make_unique<trimvex_ui::Session>(folders_);
    token_ = trimvex_ui::new_token();
    http_ = std::make_unique<trimvex_ui::HttpServer>(*session_, token_);
    std::string error;
    if (!http_->bind(0, error)) throw std::runtime_error(error);
    http_->start();
  }
  void stop() {
    http_.reset();
    session_.reset();
  }
  void restart() {
    stop();
    start();
  }

  int port() const { return http_->port(); }
  const std::string& token() const { return token_; }
  trimvex_ui::Session& session() { return *session_; }
  const trimvex_ui::UserFolders& folders() const { return folders_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }

  // What the page sends with every call: the token, and for a change its Origin and JSON.
  httplib::Headers page_headers() const { return {{"X-Trimvex-Token", token_}, {"Origin", "http://" + host()}}; }

  Answer get(const std::string& path) { return finish(client().Get(path.c_str(), page_headers())); }
  Answer post(const std::string& path, const std::string& json) {
    return finish(client().Post(path.c_str(), page_headers(), json, "application/json"));
  }

  // Waits (up to a minute) until the row is in one of the states.
  trimvex_ui::Row wait_for(uint64_t id, const std::function<bool(const trimvex_ui::Row&)>& done) {
    trimvex_ui::Row row;
    for (int i = 0; i < 6000; ++i) {
      if (session_->table().get(id, row) && done(row)) return row;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return row;
  }
  trimvex_ui::Row wait_finished(uint64_t id) {
    return wait_for(id, [](const trimvex_ui::Row& r) { return trimvex_ui::finished(r.state); });
  }
  // The id of the row of that path (after an add), waiting for the walk to find it.
  uint64_t row_of(const std::string& path) {
    for (int i = 0; i < 6000; ++i) {
      for (uint64_t id : session_->table().ids()) {
        trimvex_ui::Row r;
        if (session_->table().get(id, r) && r.path == system_path(path)) return id;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }

 private:
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port());
    c.set_read_timeout(60, 0);
    return c;
  }
  static Answer finish(const httplib::Result& r) {
    Answer a;
    if (!r) return a;
    a.status = r->status;
    a.body = r->body;
    a.headers = r->headers;
    std::string error;
    trimvex_ui::parse_json(a.body, a.json, error);
    return a;
  }

  trimvex_ui::UserFolders folders_;
  std::unique_ptr<trimvex_ui::Session> session_;
  std::unique_ptr<trimvex_ui::HttpServer> http_;
  std::string token_;
};

// A JSON string literal.
inline std::string json_text(const std::string& text) {
  std::string out;
  trimvex_ui::append_json_string(out, text);
  return out;
}

}  // namespace frontendtest
