// The one check every request passes before anything else looks at it. A page on loopback can be
// reached by every web page the user opens, so a request is served only when it is addressed to
// this program by name and port (no rebinding Host), and an API call only with the token; a call
// that changes anything only from the page's own origin with a JSON body of bounded size, which a
// cross-site form or a "simple" request cannot send.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace trimvex_ui {

struct RequestHead {
  std::string method;
  std::string path;  // the target's path, without the query
  std::vector<std::pair<std::string, std::string>> headers;  // as sent; names in any case
};

struct GuardSettings {
  int port = 0;
  std::string token;
  size_t json_limit = 1 << 20;     // bytes of a request body
  size_t upload_limit = 64 << 20;  // bytes of the body of /api/upload
};

struct GuardVerdict {
  bool allowed = false;
  int status = 0;      // the refusal's HTTP status
  std::string reason;  // in words, for the answer's body
};

GuardVerdict check_request(const RequestHead& request, const GuardSettings& settings);

// The names a request may be addressed to: 127.0.0.1:PORT, localhost:PORT and [::1]:PORT.
bool allowed_host(const std::string& host, int port);

// The body limit of a path.
size_t body_limit(const std::string& path, const GuardSettings& settings);

}  // namespace trimvex_ui
