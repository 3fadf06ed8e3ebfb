/*
 * Decides from a request's head alone whether it is served, and with which status it is refused.
 * check_request runs its tests in a fixed order and the first that fails gives the answer:
 * address, path length and method for all requests, then the token for API calls, then origin,
 * media type and body length for API POSTs. Page files need no token, since the page must load
 * before it can send one.
 */
#include "frontend/server/request_guard.h"

#include <cctype>

#include "frontend/server/token.h"

namespace trimvex_ui {
namespace {

constexpr size_t kLongestPath = 2048;
constexpr const char* kTokenHeader = "X-Trimvex-Token";

bool same_name(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  // Both must end together, so "Host" matches "host" but not "Hostname".
  return i == a.size() && !b[i];
}

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// How often the header is present, and its value (the first one).
size_t header(const RequestHead& r, const char* name, std::string* value = nullptr) {
  size_t count = 0;
  for (const auto& h : r.headers) {
    if (!same_name(h.first, name)) continue;
    // Only the first value is handed out, but all occurrences are counted; callers that need a
    // single clear value test for exactly 1, so a repeated header is refused rather than one copy
    // being picked.
    if (count == 0 && value) *value = trimmed(h.second);
    ++count;
  }
  return count;
}

GuardVerdict refuse(int status, std::string reason) {
  GuardVerdict v;
  v.status = status;
  v.reason = std::move(reason);
  return v;
}

// "application/json", with at most a charset parameter of UTF-8.
bool json_media_type(const std::string& value) {
  // Blanks are dropped and letters lowered before comparing: "Application/JSON; charset=UTF-8"
  // becomes "application/json;charset=utf-8" and passes, while any other parameter fails.
  std::string lower;
  for (char c : value)
    if (c != ' ' && c != '\t') lower += char(std::tolower(static_cast<unsigned char>(c)));
  return lower == "application/json" || lower == "application/json;charset=utf-8";
}

bool decimal(const std::string& s, size_t& out) {
  // Eighteen digits stay below 10^18, so the sum cannot overflow a 64-bit size_t. Signs, blanks
  // and an empty text are refused.
  if (s.empty() || s.size() > 18) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + size_t(c - '0');
  }
  return true;
}

}  // namespace

bool allowed_host(const std::string& host, int port) {
  const std::string p = ":" + std::to_string(port);
  // The match is exact and the port is required: for port 8080, "localhost:8080" passes and a bare
  // "localhost" does not.
  return host == "127.0.0.1" + p || host == "localhost" + p || host == "[::1]" + p;
}

size_t body_limit(const std::string& path, const GuardSettings& settings) {
  return path == "/api/upload" ? settings.upload_limit : settings.json_limit;
}

GuardVerdict check_request(const RequestHead& r, const GuardSettings& settings) {
  std::string host;
  if (header(r, "Host", &host) != 1 || !allowed_host(host, settings.port))
    return refuse(421, "this program answers only to 127.0.0.1, localhost or [::1] with its own port");
  if (r.path.size() > kLongestPath) return refuse(414, "the address is too long");
  const bool get = r.method == "GET" || r.method == "HEAD";
  if (!get && r.method != "POST") return refuse(405, "only GET and POST are served");

  // The slash belongs to the prefix, so "/apix" counts as a page file and not as an API call.
  const bool api = r.path.compare(0, 5, "/api/") == 0 || r.path == "/api";
  std::string length_text, transfer, encoding;
  const size_t lengths = header(r, "Content-Length", &length_text);
  const bool chunked = header(r, "Transfer-Encoding", &transfer) > 0;
  size_t length = 0;
  if (lengths > 1 || (lengths == 1 && !decimal(length_text, length)))
    return refuse(400, "the body's length is not one plain number");
  if (get) {
    // A Content-Length of 0 is let through, as it announces no body.
    if (chunked || length > 0) return refuse(400, "a GET carries no body");
  }
  if (!api) {
    if (!get) return refuse(405, "the page's files are only read");
    return GuardVerdict{true, 0, ""};
  }

  std::string token;
  if (header(r, kTokenHeader, &token) != 1 || !same_token(token, settings.token))
    return refuse(403, "the request does not carry this program's token");
  std::string site;
  // A request without this header goes on, since not every client sends it; the token has already
  // been checked by then.
  if (header(r, "Sec-Fetch-Site", &site) > 0 && site == "cross-site")
    return refuse(403, "a request from another site");
  if (get) return GuardVerdict{true, 0, ""};

  std::string origin, type;
  if (header(r, "Origin", &origin) != 1 || origin != "http://" + host)
    return refuse(403, "a change must come from this program's own page (Origin)");
  if (header(r, "Content-Type", &type) != 1 || !json_media_type(type))
    return refuse(415, "a change must be sent as application/json");
  if (header(r, "Content-Encoding", &encoding) > 0 && encoding != "identity")
    return refuse(415, "a compressed body is not taken");
  // The body is read only when its length is known beforehand and within the limit.
  if (chunked || lengths != 1) return refuse(411, "the body's length must be given (Content-Length)");
  // A body of exactly the limit is taken.
  if (length > body_limit(r.path, settings))
    return refuse(413, "the body is larger than " + std::to_string(body_limit(r.path, settings)) + " bytes");
  return GuardVerdict{true, 0, ""};
}

}  // namespace trimvex_ui
