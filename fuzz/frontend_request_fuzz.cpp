// The front end's request bodies and headers, as a hostile page or program would send them: the
// JSON reader (and its writer's round trip), the readers of ids, paths, settings and command
// lines, base64, and the request guard. Nothing may crash, and what the reader takes the writer
// must write as JSON the reader takes again, unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontend/server/api_routes.h"
#include "frontend/server/base64.h"
#include "frontend/server/json.h"
#include "frontend/server/request_guard.h"
#include "frontend/server/settings_json.h"

using namespace trimvex_ui;

namespace {

void check_round_trip(const Json& value) {
  const std::string once = to_json(value);
  Json again;
  std::string error;
  if (!parse_json(once, again, error, JsonLimits{once.size() + 1, 64, 1u << 24})) std::abort();
  if (to_json(again) != once) std::abort();
}

void bodies(const std::string& text) {
  Json body;
  std::string error;
  if (!parse_body(text, 1 << 20, body, error)) return;
  check_round_trip(body);
  std::vector<uint64_t> ids;
  bool all = false;
  read_ids(body, ids, all, error);
  std::vector<std::string> paths;
  read_paths(body, paths, error);
  std::vector<std::string> entries;
  read_entry_ids(body, entries, error);
  trimvex::Settings settings;
  if (const Json* s = body.find("settings")) read_settings(*s, settings, error);
  if (const Json* line = body.find("command_line"); line && line->is_string())
    settings_of_command_line(line->as_string(), settings, error);
  if (const Json* data = body.find("data"); data && data->is_string()) {
    std::vector<uint8_t> bytes;
    decode_base64(data->as_string(), bytes);
  }
  for (const auto& m : body.members())
    if (m.second.is_string()) {
      std::string path;
      path_from_json(m.second.as_string(), path);
    }
}

// The rest of the input as a request head: a request line, then "Name: value" lines.
void head(const std::string& text) {
  RequestHead r;
  size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (first) {
      const size_t space = line.find(' ');
      r.method = line.substr(0, space);
      r.path = space == std::string::npos ? "" : line.substr(space + 1);
      first = false;
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    r.headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
  }
  GuardSettings settings;
  settings.port = 8080;
  settings.token = std::string(64, 'a');
  const GuardVerdict v = check_request(r, settings);
  if (!v.allowed && (v.status < 400 || v.status > 499 || v.reason.empty())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) head(text);
  else bodies(text);
  return 0;
}
