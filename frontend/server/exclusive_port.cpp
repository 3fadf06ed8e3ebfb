#include "frontend/server/exclusive_port.h"

namespace trimvex_ui {

void exclusive_socket_options(socket_t sock) {
  int yes = 1;
#ifdef _WIN32
  // No other socket may bind the address, not even with SO_REUSEADDR.
  setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
  // Linux lets no second socket bind an address that one listens on, SO_REUSEADDR or not; the
  // option only lets a restart take its port back from connections still closing.
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
}

}  // namespace trimvex_ui
