// The socket options of the page's server. httplib's own share the port (SO_REUSEPORT on Linux;
// on Windows SO_REUSEADDR, which lets another program take it over): here the port is this
// program's alone.
#pragma once
#include <httplib.h>

namespace trimvex_ui {

void exclusive_socket_options(socket_t sock);

}  // namespace trimvex_ui
