// The page's files and the API's calls, as routes of an httplib server. Requests reach them only
// after the request guard let them pass; bodies are parsed here, within the guard's limits.
#pragma once
#include <atomic>
#include <functional>

#include <httplib.h>

#include "frontend/server/request_guard.h"
#include "frontend/server/session.h"

namespace trimvex_ui {

// quit (may be empty) ends the program when the page asks.
void add_api_routes(httplib::Server& server, Session& session, const GuardSettings& guard, std::atomic<bool>& stopping,
                    std::atomic<int>& streams, const std::function<void()>& quit);

// A refusal whose answer ends its connection: the request's body is never read, so none of it can
// be taken for a further request on the same connection.
void refuse_and_close(httplib::Response& res, int status, const std::string& reason);

// The request bodies the routes take, parsed and checked without a server (the fuzz target and
// the tests call these too). Each returns false with the reason for a 400 answer.
bool parse_body(const std::string& body, size_t limit, Json& out, std::string& error);
bool read_ids(const Json& body, std::vector<uint64_t>& ids, bool& all, std::string& error);
bool read_paths(const Json& body, std::vector<std::string>& paths, std::string& error);
bool read_entry_ids(const Json& body, std::vector<std::string>& ids, std::string& error);

}  // namespace trimvex_ui
