#include "frontend/server/http_server.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include <httplib.h>

#include "core/platform/threads.h"
#include "frontend/server/api_routes.h"
#include "frontend/server/exclusive_port.h"
#include "frontend/server/json.h"

namespace trimvex_ui {
namespace {

// Enough threads that open event streams and a browser's parallel connections never leave a
// call waiting for one.
constexpr size_t kServerThreads = 32;

// httplib's pool, but with threads that run ahead of the engine's workers.
class AnsweringThreads : public httplib::TaskQueue {
 public:
  // The threads start in the constructor's body, when the queue, mutex and condition declared
  // after threads_ already exist.
  explicit AnsweringThreads(size_t n) {
    for (size_t i = 0; i < n; ++i)
      threads_.emplace_back([this] {
        platform::raise_thread_priority();
        for (;;) {
          std::function<void()> task;
          {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            // Tasks still queued at shutdown are run first; a thread leaves only once the queue is
            // empty.
            if (stopping_ && tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
          }
          // Runs with the mutex released, so a long answer holds up neither enqueue() nor the
          // other threads.
          task();
        }
      });
  }
  void enqueue(std::function<void()> task) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }
  // Returns only when the running tasks have ended, so an open stream has to finish before this
  // can.
  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::vector<std::thread> threads_;
  std::deque<std::function<void()>> tasks_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

void json_error(httplib::Response& res, int status, const std::string& reason) {
  std::string body = "{\"error\":";
  append_json_string(body, reason);
  body += "}";
  res.status = status;
  res.set_content(body, "application/json");
}

void secure_headers(const httplib::Request& req, httplib::Response& res) {
  res.set_header("Content-Security-Policy",
                 "default-src 'self'; img-src 'self' blob: data:; frame-ancestors 'none'; base-uri 'none'; "
                 "form-action 'none'; object-src 'none'");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Cross-Origin-Opener-Policy", "same-origin");
  res.set_header("Cross-Origin-Resource-Policy", "same-origin");
  // API answers get no-store in any case, other answers only when they set no Cache-Control of
  // their own.
  if (req.path.compare(0, 5, "/api/") == 0 || !res.has_header("Cache-Control")) res.set_header("Cache-Control", "no-store");
  // An answer that closes its connection must not also offer to keep it alive.
  if (res.get_header_value("Connection") == "close") res.headers.erase("Keep-Alive");
}

}  // namespace

HttpServer::HttpServer(Session& session, const std::string& token, std::function<void()> quit)
    : session_(session), quit_(std::move(quit)) {
  guard_.token = token;
}

HttpServer::~HttpServer() { stop(); }

// The token stands in the fragment, which a browser keeps to itself and does not send with the
// request. The port is the real one only after bind() has succeeded.
std::string HttpServer::address() const {
  return "http://127.0.0.1:" + std::to_string(guard_.port) + "/#token=" + guard_.token;
}

bool HttpServer::bind(int port, std::string& error) {
  // Both servers are built here, so that ::1 cannot end up with looser limits or without the
  // guard.
  auto make = [&]() {
    auto server = std::make_unique<httplib::Server>();
    // httplib takes ownership of the pool. Each server makes its own, so two servers have 64
    // threads between them.
    server->new_task_queue = [] { return new AnsweringThreads(kServerThreads); };
    server->set_socket_options(exclusive_socket_options);
    server->set_tcp_nodelay(true);
    server->set_keep_alive_max_count(1000);
    server->set_read_timeout(10, 0);
    server->set_write_timeout(10, 0);
    // The guard refuses larger bodies before they are read; this is httplib's own second limit.
    server->set_payload_max_length(guard_.upload_limit);
    server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      RequestHead head;
      head.method = req.method;
      head.path = req.path;
      for (const auto& h : req.headers) {
        // httplib adds these from the connection itself.
        if (h.first == "REMOTE_ADDR" || h.first == "REMOTE_PORT" || h.first == "LOCAL_ADDR" || h.first == "LOCAL_PORT")
          continue;
        head.headers.emplace_back(h.first, h.second);
      }
      const GuardVerdict verdict = check_request(head, guard_);
      // Unhandled lets httplib go on to the routes; Handled below ends the request with the
      // refusal already in res.
      if (verdict.allowed) return httplib::Server::HandlerResponse::Unhandled;
      refuse_and_close(res, verdict.status, verdict.reason);
      return httplib::Server::HandlerResponse::Handled;
    });
    server->set_post_routing_handler(secure_headers);
    server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
      // An answer that already carries a body, such as a refusal with its reason, keeps it; only
      // bare errors get a JSON text.
      if (!res.body.empty() || res.content_length_ > 0) return;
      json_error(res, res.status, res.status == 404 ? "no such address" : "the request cannot be served");
    });
    server->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
      json_error(res, 500, "the server could not answer (out of memory?)");
    });
    add_api_routes(*server, session_, guard_, stopping_, streams_, quit_);
    return server;
  };
  auto first = make();
  if (port == 0) {
    const int got = first->bind_to_any_port("127.0.0.1");
    if (got <= 0) {
      error = "no free port on 127.0.0.1";
      return false;
    }
    port = got;
  } else if (!first->bind_to_port("127.0.0.1", port)) {
    error = "port " + std::to_string(port) + " on 127.0.0.1 is taken or cannot be used";
    return false;
  }
  // The handlers read guard_ by reference, so setting the port after make() still reaches them. It
  // must be set before start(), since the server threads read it without a lock.
  guard_.port = port;
  servers_.push_back(std::move(first));
  // The IPv6 loopback where the system has one; the page is served on 127.0.0.1 either way.
  auto second = make();
  if (second->bind_to_port("::1", port)) servers_.push_back(std::move(second));
  return true;
}

void HttpServer::start() {
  for (auto& server : servers_) {
    httplib::Server* s = server.get();
    listeners_.emplace_back([s] { s->listen_after_bind(); });
  }
  // Waits until each server accepts connections, because httplib's stop() does nothing to a server
  // that is not running yet.
  for (auto& server : servers_)
    while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The flag goes up before the waiters are woken, so that a stream which wakes can see it and end;
// the joins below wait for such streams. Not to be called from a server thread: the listener joins
// its pool before it ends, so that thread would wait for itself. Clearing listeners_ lets the
// destructor call this again without joining a thread twice.
void HttpServer::stop() {
  stopping_ = true;
  session_.table().wake_all();
  for (auto& server : servers_) server->stop();
  for (std::thread& t : listeners_) t.join();
  listeners_.clear();
}

}  // namespace trimvex_ui
