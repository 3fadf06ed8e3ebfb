// The port is the server's alone: no second socket binds it, however it asks.
#include <gtest/gtest.h>

#include "frontend/server/exclusive_port.h"
#include "server_fixture.h"

using namespace frontendtest;

namespace {

// A plain socket asking for the port with every sharing option the system has.
bool sharing_bind(const char* address, int port) {
  socket_t s = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
#ifdef SO_REUSEPORT
  setsockopt(s, SOL_SOCKET, SO_REUSEPORT, reinterpret_cast<const char*>(&yes), sizeof yes);
#endif
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, address, &addr.sin_addr);
  const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(s, 1) == 0;
#ifdef _WIN32
  closesocket(s);
#else
  ::close(s);
#endif
  return bound;
}

TEST(ExclusivePort, NoSecondSocketBindsThePort) {
  testsupport::TempDir root;
  Server server(root.path());
  const int port = server.port();
  EXPECT_FALSE(sharing_bind("127.0.0.1", port));
  EXPECT_FALSE(sharing_bind("0.0.0.0", port));
  // Nor a second server of this program with its own options.
  httplib::Server second;
  second.set_socket_options(trimvex_ui::exclusive_socket_options);
  EXPECT_FALSE(second.bind_to_port("127.0.0.1", port));
  // The server still answers.
  EXPECT_EQ(server.get("/api/state").status, 200);
}

}  // namespace
