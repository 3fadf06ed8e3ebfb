// One HTTP request sent byte for byte as written (any Host, any headers, a length that lies), and
// the answer read until the server closes or has sent what its Content-Length says.
#pragma once
#include <string>

#include <httplib.h>

namespace frontendtest {

struct RawAnswer {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
};

inline RawAnswer raw_http(int port, const std::string& request) {
  RawAnswer a;
  socket_t s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return a;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
#ifdef _WIN32
    closesocket(s);
#else
    ::close(s);
#endif
    return a;
  }
  ::send(s, request.data(), int(request.size()), 0);
  std::string in;
  char buf[4096];
  for (;;) {
    const auto n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, size_t(n));
    const size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    const size_t cl = in.find("Content-Length: ");
    if (cl != std::string::npos && cl < end) {
      const size_t length = std::stoul(in.substr(cl + 16));
      if (in.size() >= end + 4 + length) break;
    }
  }
#ifdef _WIN32
  closesocket(s);
#else
  ::close(s);
#endif
  const size_t end = in.find("\r\n\r\n");
  a.head = in.substr(0, end);
  a.body = end == std::string::npos ? "" : in.substr(end + 4);
  if (in.compare(0, 9, "HTTP/1.1 ") == 0) a.status = std::stoi(in.substr(9, 3));
  return a;
}

}  // namespace frontendtest
