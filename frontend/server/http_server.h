// The page's server on the loopback interface: 127.0.0.1 and, where the system has it, ::1, on
// one port that no other program can share. Every request passes the request guard first; the
// routes answer from the session.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frontend/server/request_guard.h"
#include "frontend/server/session.h"

namespace httplib {
class Server;
}

namespace trimvex_ui {

class HttpServer {
 public:
  // quit, when given, is called (from a server thread) when the page asks the program to end.
  HttpServer(Session& session, const std::string& token, std::function<void()> quit = nullptr);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the loopback addresses on port (0: a free one); false with the reason.
  bool bind(int port, std::string& error);
  int port() const { return guard_.port; }
  std::string address() const;  // http://127.0.0.1:PORT/#token=TOKEN

  // Serves on threads of its own until stop().
  void start();
  void stop();

 private:
  Session& session_;
  GuardSettings guard_;
  std::vector<std::unique_ptr<httplib::Server>> servers_;
  std::vector<std::thread> listeners_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> streams_{0};
  std::function<void()> quit_;
};

}  // namespace trimvex_ui
