/*
 * Sends the paths of a second start to the instance already running, over HTTP on the loopback
 * address, and turns its answer into a result and a message for the user. The port and token come
 * from the instance note, and an empty list of paths makes the call a mere probe.
 */
#include "frontend/server/instance_handoff.h"

#include <httplib.h>

#include "core/platform/user_files.h"
#include "frontend/server/json.h"

namespace trimvex_ui {

std::string instance_address(const Instance& instance) {
  // The token sits in the URL's fragment, which browsers do not send in the request.
  return "http://127.0.0.1:" + std::to_string(instance.port) + "/#token=" + instance.token;
}

Handoff hand_over(const Instance& instance, const std::vector<std::string>& paths, std::string& message, int& pages) {
  pages = 0;
  httplib::Client client("127.0.0.1", instance.port);
  client.set_connection_timeout(2, 0);
  client.set_read_timeout(30, 0);
  const std::string host = "127.0.0.1:" + std::to_string(instance.port);
  httplib::Headers headers = {{"X-Trimvex-Token", instance.token}, {"Origin", "http://" + host}};
  if (paths.empty()) {
    auto res = client.Get("/api/state", headers);
    // No response at all counts as nobody there, whereas any response with another status is a
    // refusal.
    if (!res) return Handoff::kNone;
    if (res->status != 200) {
      message = "the running trimvex-ui did not answer as expected (status " + std::to_string(res->status) + ")";
      return Handoff::kRefused;
    }
    return Handoff::kHandedOver;
  }
  JsonWriter w;
  w.begin_object();
  w.key("paths").begin_array();
  for (const std::string& p : paths) {
    // Relative paths would be resolved against the running process's own folder, so they are made
    // absolute first. If that fails the path is sent as given.
    const std::string absolute = platform::absolute_path(p);
    w.value(absolute.empty() ? p : absolute);
  }
  w.end_array();
  w.end_object();
  auto res = client.Post("/api/add", headers, w.text(), "application/json");
  if (!res) return Handoff::kNone;
  Json answer;
  std::string error;
  parse_json(res->body, answer, error);
  // A 404 goes on to the summary below, so the errors listed for single paths still reach the
  // message.
  if (res->status != 200 && res->status != 404) {
    const Json* e = answer.find("error");
    message = "the running trimvex-ui refused the paths: " + (e && e->is_string() ? e->as_string() : "status " + std::to_string(res->status));
    return Handoff::kRefused;
  }
  // Counts missing from the answer stay 0. With 2 of 3 paths added the message reads "handed 2 of
  // 3 paths to the running trimvex-ui", followed by a line for each reported error.
  int64_t added = 0, open_pages = 0;
  if (const Json* a = answer.find("added")) a->as_integer(0, int64_t(1) << 40, added);
  if (const Json* p = answer.find("pages")) p->as_integer(0, 1000, open_pages);
  pages = int(open_pages);
  message = "handed " + std::to_string(added) + " of " + std::to_string(paths.size()) + " path" +
            (paths.size() == 1 ? "" : "s") + " to the running trimvex-ui";
  if (const Json* errors = answer.find("errors"); errors && errors->is_array())
    for (const Json& e : errors->items()) {
      const Json* path = e.find("path");
      const Json* why = e.find("error");
      if (path && why && path->is_string() && why->is_string()) message += "\n  " + path->as_string() + ": " + why->as_string();
    }
  return Handoff::kHandedOver;
}

}  // namespace trimvex_ui
