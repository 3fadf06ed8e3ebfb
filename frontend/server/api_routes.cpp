/*
 * Registers the HTTP routes through which the page drives a Session, and serves the page's own
 * files. A POST body passes through parse_body, then only_members and the typed readers, so the
 * session is called only once the whole request has been checked; a refusal is a JSON object with
 * an "error" member. Answers are built in a JsonWriter and sent in one piece, except the event
 * stream, which stays open and follows the row table by sequence number. Handlers hold references
 * to the session, guard settings, stop flag, stream counter and quit function, so these must
 * outlive the server.
 */
#include "frontend/server/api_routes.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "frontend/server/base64.h"
#include "frontend/server/folder_browser.h"
#include "frontend/server/settings_json.h"
#include "frontend/server/static_files.h"

namespace trimvex_ui {
namespace {

// Bounds the row id and the journal id lists alike; one more entry refuses the request before any
// id is read.
constexpr size_t kMostIds = 200000;
constexpr size_t kMostPaths = 10000;
// A new event stream is refused with 503 while this many are counted. The count falls again only
// when a stream's response is released.
constexpr int kMostStreams = 8;
// Measured from the last write of any kind, so a busy stream sends no pings.
constexpr int kPingSeconds = 15;
constexpr int kMostUploads = 2;

void answer(httplib::Response& res, const std::string& json, int status = 200) {
  res.status = status;
  res.set_content(json, "application/json");
}

// The reason can quote text the client sent, such as an unknown field's name, so it goes through
// append_json_string rather than being pasted between quotes.
void fail(httplib::Response& res, int status, const std::string& reason) {
  std::string body = "{\"error\":";
  append_json_string(body, reason);
  body += "}";
  answer(res, body, status);
}

void write_items(JsonWriter& w, const std::vector<ItemResult>& items) {
  w.begin_object();
  w.key("results").begin_array();
  for (const ItemResult& r : items) {
    w.begin_object();
    // Row ids are numbers to the page, journal ids text.
    bool numeric = !r.id.empty() && std::all_of(r.id.begin(), r.id.end(), [](char c) { return c >= '0' && c <= '9'; });
    w.key("id");
    // At most 15 digits become a number: 999999999999999 is below 2^53, so the double holds it
    // exactly, and stoull cannot overflow. A longer run of digits stays text, as does an id with
    // any other character.
    if (numeric && r.id.size() < 16) w.value(double(std::stoull(r.id)));
    else w.value(r.id);
    w.key("state");
    // An empty state or error is written as null, so both keys are present in each result and the
    // page can test them without looking for missing members.
    if (r.state.empty()) w.null();
    else w.value(r.state);
    w.key("error");
    if (r.error.empty()) w.null();
    else w.value(r.error);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

// Looks only for members that should not be there; a missing one is the caller's to notice. It
// leaves error empty when it passes, and callers use that to choose between this message and their
// own "give ..." text. An empty list of names accepts only {}.
bool only_members(const Json& body, std::initializer_list<const char*> names, std::string& error) {
  for (const auto& m : body.members()) {
    bool known = false;
    for (const char* n : names) known |= m.first == n;
    if (!known) {
      error = "unknown field \"" + m.first + "\"";
      return false;
    }
  }
  return true;
}

// Reads plain decimal digits: no sign, space or point. The limit itself is allowed. On failure out
// keeps its old value, which lets callers preset a default.
bool parse_number(const std::string& text, uint64_t limit, uint64_t& out) {
  // Fifteen digits stay below 10^15, so the sum below cannot overflow 64 bits. This also caps
  // callers whose limit is higher, such as the 2^52 for since.
  if (text.empty() || text.size() > 15) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > limit) return false;
  out = v;
  return true;
}

// A file that could not be had becomes a JSON error with the status the session chose. Otherwise
// the bytes go out under their own type, and the mere presence of the download parameter, whatever
// its value, adds the header that makes a browser save them.
void send_file(const httplib::Request& req, httplib::Response& res, const FileAnswer& file) {
  if (file.status != 200) {
    fail(res, file.status, file.error);
    return;
  }
  res.status = 200;
  res.set_content(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size(), file.type);
  if (req.has_param("download")) {
    // The name is the file's own, made safe for the header: quotes, backslashes and anything
    // outside printable ASCII become "_" in the plain form; the exact name goes in filename*.
    std::string plain, encoded;
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : file.name) {
      // Control characters, line breaks among them, also become "_", so a name cannot end the
      // header early. The semicolon goes too, as it separates header parameters. A name is handled
      // byte by byte: "é" is two UTF-8 bytes and gives "__" here and %C3%A9 in the exact form.
      plain += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != ';') ? char(c) : '_';
      if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
        encoded += char(c);
      } else {
        encoded += '%';
        // High four bits first, then the low four: a space, 0x20, becomes %20.
        encoded += kHex[c >> 4];
        encoded += kHex[c & 15];
      }
    }
    res.set_header("Content-Disposition", "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded);
  }
}

// Answers with what write puts into a JSON writer, or with its status and reason when it fails.
template <typename Write>
void answer_row_json(httplib::Response& res, Write write) {
  // On failure whatever write had already put into w is dropped, so half an object is never sent.
  // write has to set status itself when it fails, since it starts at 200.
  JsonWriter w;
  int status = 200;
  std::string error;
  if (!write(w, status, error)) {
    fail(res, status, error);
    return;
  }
  answer(res, w.take());
}

// Gives 0 when the address holds no usable id; real ids start at 1, as read_ids demands. The
// routes capture at most 12 digits, and 999999999999 is below the 2^40 limit, so a matched address
// passes.
uint64_t row_id(const httplib::Request& req) {
  uint64_t id = 0;
  if (req.matches.size() < 2 || !parse_number(req.matches[1], uint64_t(1) << 40, id)) return 0;
  return id;
}

// The stream of what changes: one JSON object a line, as it happens, and a ping while nothing does.
void stream_events(Session& session, uint64_t since, std::atomic<bool>& stopping, std::atomic<int>& streams,
                   httplib::Response& res) {
  // The provider below runs again and again after this function has returned, so its position
  // lives on the heap, shared by all copies of the lambda. seq is the last change sent.
  struct Cursor {
    uint64_t seq;
    std::chrono::steady_clock::time_point last_write;
  };
  auto cursor = std::make_shared<Cursor>(Cursor{since, std::chrono::steady_clock::now()});
  // Both counters go up here and come down in the release callback at the end; the two places must
  // stay paired, or the stream limit and the reported number of open pages drift.
  ++streams;
  ++session.listeners();
  res.set_header("Cache-Control", "no-store");
  // Asks a proxy in front of the server to pass lines on at once instead of gathering them.
  res.set_header("X-Accel-Buffering", "no");
  res.set_chunked_content_provider(
      "application/x-ndjson",
      [&session, &stopping, cursor](size_t, httplib::DataSink& sink) {
        // The flag is tested before and after the wait, so a stopping server neither starts
        // another wait nor sends changes after one. done() ends the chunked body properly, where
        // returning false would cut it off.
        if (stopping) {
          sink.done();
          return true;
        }
        session.table().wait_for_change(cursor->seq, 1000);
        if (stopping) {
          sink.done();
          return true;
        }
        const auto now = std::chrono::steady_clock::now();
        // The wait ran out with nothing new. Returning true without writing makes the library call
        // the provider again. The ping also finds out a page that has gone: its write fails, which
        // ends the stream and frees its place.
        if (session.table().seq() == cursor->seq) {
          if (now - cursor->last_write >= std::chrono::seconds(kPingSeconds)) {
            cursor->last_write = now;
            const std::string ping = "{\"type\":\"ping\"}\n";
            return sink.write(ping.data(), ping.size());
          }
          return true;
        }
        // A burst of changes goes out as one piece.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        // Taken after the short sleep, so it includes what arrived meanwhile. Everything below is
        // numbered up to changes.seq.
        const Changes changes = session.table().changes_since(cursor->seq);
        std::vector<std::pair<uint64_t, std::string>> lines;
        // A reset replaces all detail with one line, and the cursor jumps to changes.seq, so the
        // stream continues from there.
        if (changes.reset) {
          lines.emplace_back(changes.seq, "{\"seq\":" + std::to_string(changes.seq) + ",\"type\":\"reset\"}");
        } else {
          std::vector<uint64_t> removed;
          // Removed rows share one line under the highest of their numbers. With removals at 5 and
          // 9 and a change at 7, the page gets the row at 7, then both ids at 9.
          uint64_t removed_seq = 0;
          for (const Row& row : changes.rows) {
            if (row.removed) {
              removed.push_back(row.id);
              removed_seq = std::max(removed_seq, row.seq);
              continue;
            }
            JsonWriter w;
            w.begin_object();
            w.key("seq").value(row.seq);
            w.key("type").value("row");
            w.key("row");
            write_row(w, row);
            w.end_object();
            lines.emplace_back(row.seq, w.take());
          }
          if (!removed.empty()) {
            JsonWriter w;
            w.begin_object();
            w.key("seq").value(removed_seq);
            w.key("type").value("removed");
            w.key("ids").begin_array();
            for (uint64_t id : removed) w.value(id);
            w.end_array();
            w.end_object();
            lines.emplace_back(removed_seq, w.take());
          }
          for (const std::string& e : changes.events) {
            // Events arrive as finished JSON text whose first member must be the sequence number:
            // from {"seq":12,"type":...} the digits between the first colon and the first comma
            // give 12. An event that began with another member would make stoull throw or give a
            // wrong place in the order.
            const size_t colon = e.find(':'), comma = e.find(',');
            lines.emplace_back(std::stoull(e.substr(colon + 1, comma - colon - 1)), e);
          }
          // Rows, removals and events were collected separately and are merged here by number, so
          // a page that remembers the last seq it saw can resume from it. Equal numbers keep the
          // order in which they were added.
          std::stable_sort(lines.begin(), lines.end(),
                           [](const auto& a, const auto& b) { return a.first < b.first; });
          // Added after the sort, so the totals come last, once the page has the rows they sum up.
          // changes.rows holds removed rows too, so a removal also refreshes them; a batch of
          // events alone does not.
          if (!changes.rows.empty()) {
            JsonWriter w;
            w.begin_object();
            w.key("seq").value(changes.seq);
            w.key("type").value("totals");
            w.key("totals");
            write_totals(w, session.table().totals());
            w.end_object();
            lines.emplace_back(changes.seq, w.take());
          }
        }
        std::string text;
        for (const auto& l : lines) text += l.second + "\n";
        // Moves to the number the batch was taken at, not to the table's present one, so a change
        // made while the lines were being built is picked up by the next call.
        cursor->seq = changes.seq;
        cursor->last_write = now;
        return sink.write(text.data(), text.size());
      },
      [&streams, &session](bool) {
        // Runs when the response is released, whether the stream ended by itself or the page went
        // away, hence the ignored success flag.
        --streams;
        --session.listeners();
      });
}

}  // namespace

// For answers given before the request's body has been read to its end. On a kept connection the
// unread rest would be taken for the next request, so the connection has to close.
void refuse_and_close(httplib::Response& res, int status, const std::string& reason) {
  std::string body = "{\"error\":";
  append_json_string(body, reason);
  body += "}";
  res.status = status;
  res.set_header("Connection", "close");
  // The provider is called after this function returns, so the text must be owned by the lambda.
  auto shared = std::make_shared<std::string>(std::move(body));
  res.set_content_provider(shared->size(), "application/json",
                           [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                             if (offset < shared->size())
                               sink.write(shared->data() + offset, std::min(length, shared->size() - offset));
                             return false;  // done: the connection closes after the answer
                           });
}

// The limit is handed to the parser as its byte limit. The outermost value must be an object
// because the handlers go on to look up members by name.
bool parse_body(const std::string& body, size_t limit, Json& out, std::string& error) {
  JsonLimits limits;
  limits.max_bytes = limit;
  if (!parse_json(body, out, error, limits)) {
    error = "malformed JSON: " + error;
    return false;
  }
  if (!out.is_object()) {
    error = "the body must be a JSON object";
    return false;
  }
  return true;
}

// Accepts a list of ids, or "all": true without one, in which case ids stays empty for the caller
// to fill. With "all": true and a list, the list is still checked, but the callers then replace
// it. "all": false alone is refused; an empty list is accepted, and duplicates are kept.
bool read_ids(const Json& body, std::vector<uint64_t>& ids, bool& all, std::string& error) {
  ids.clear();
  all = false;
  const Json* a = body.find("all");
  const Json* list = body.find("ids");
  if (a) {
    if (!a->is_bool()) {
      error = "\"all\" must be true or false";
      return false;
    }
    all = a->as_bool();
  }
  if (!list) {
    if (all) return true;
    error = "give \"ids\" (a list of row ids) or \"all\": true";
    return false;
  }
  if (!list->is_array() || list->items().size() > kMostIds) {
    error = "\"ids\" must be a list of row ids";
    return false;
  }
  for (const Json& item : list->items()) {
    int64_t id = 0;
    // Refuses anything but a whole number from 1 to 2^40, so the cast to unsigned below cannot
    // meet a negative value.
    if (!item.as_integer(1, int64_t(1) << 40, id)) {
      error = "a row id is a whole number from 1";
      return false;
    }
    ids.push_back(uint64_t(id));
  }
  return true;
}

// Unlike the id lists, an empty list is an error. One unusable path fails the whole request,
// before the session has been given any of them.
bool read_paths(const Json& body, std::vector<std::string>& paths, std::string& error) {
  const Json* list = body.find("paths");
  if (!list || !list->is_array() || list->items().empty() || list->items().size() > kMostPaths) {
    error = "\"paths\" must be a list of 1 to " + std::to_string(kMostPaths) + " paths";
    return false;
  }
  for (const Json& item : list->items()) {
    std::string path;
    if (!item.is_string() || item.as_string().empty() || !path_from_json(item.as_string(), path)) {
      error = "a path must be a non-empty string that a file name can hold";
      return false;
    }
    paths.push_back(path);
  }
  return true;
}

// Journal ids are text and are checked only for being non-empty and at most 64 bytes; whether an
// entry exists is left to the session. An empty list passes.
bool read_entry_ids(const Json& body, std::vector<std::string>& ids, std::string& error) {
  const Json* list = body.find("ids");
  if (!list || !list->is_array() || list->items().size() > kMostIds) {
    error = "\"ids\" must be a list of journal entry ids";
    return false;
  }
  for (const Json& item : list->items()) {
    if (!item.is_string() || item.as_string().empty() || item.as_string().size() > 64) {
      error = "a journal entry id is a string";
      return false;
    }
    ids.push_back(item.as_string());
  }
  return true;
}

// Call once, before the server starts listening. Patterns are tried in the order they were added,
// so the catch-all for page files has to stay last.
void add_api_routes(httplib::Server& server, Session& session, const GuardSettings& guard, std::atomic<bool>& stopping,
                    std::atomic<int>& streams, const std::function<void()>& quit) {
  // A POST handler: the body parsed as a JSON object within the guard's limit, then `handle`.
  auto post = [&server, &guard](const char* path, std::function<void(const Json&, httplib::Response&)> handle) {
    // path is kept as a bare pointer, so it must be a string literal or live as long as the
    // server. It also selects the body limit.
    server.Post(path, [handle, &guard, path](const httplib::Request& req, httplib::Response& res) {
      Json body;
      std::string error;
      if (!parse_body(req.body, body_limit(path, guard), body, error)) {
        fail(res, 400, error);
        return;
      }
      handle(body, res);
    });
  };

  // ---- reading ----
  server.Get("/api/state", [&session](const httplib::Request&, httplib::Response& res) {
    JsonWriter w;
    session.write_state(w);
    answer(res, w.take());
  });

  server.Get("/api/rows", [&session](const httplib::Request& req, httplib::Response& res) {
    // Defaults that parse_number leaves alone when a parameter is absent. A bad value is refused
    // rather than replaced by them.
    uint64_t from = 0, count = 500;
    if ((req.has_param("from") && !parse_number(req.get_param_value("from"), uint64_t(1) << 40, from)) ||
        (req.has_param("count") && !parse_number(req.get_param_value("count"), 5000, count))) {
      fail(res, 400, "from is a whole number, count one from 0 to 5000");
      return;
    }
    JsonWriter w;
    session.write_rows(w, size_t(from), size_t(count));
    answer(res, w.take());
  });

  server.Get("/api/events", [&session, &stopping, &streams](const httplib::Request& req, httplib::Response& res) {
    // Without since, the stream starts at the present moment and reports only later changes. A
    // page that reconnects gives the last seq it saw and receives what it missed.
    uint64_t since = session.table().seq();
    if (req.has_param("since") && !parse_number(req.get_param_value("since"), uint64_t(1) << 52, since)) {
      fail(res, 400, "since is a whole number (the seq of the last event seen)");
      return;
    }
    if (streams >= kMostStreams) {
      fail(res, 503, "too many pages are open on this program; close one");
      return;
    }
    stream_events(session, since, stopping, streams, res);
  });

  server.Get("/api/browse", [](const httplib::Request& req, httplib::Response& res) {
    std::string path;
    // The conversion runs only when a path is given; without one browse_folder gets an empty path.
    // hidden counts by its presence alone.
    if (req.has_param("path") && !path_from_json(req.get_param_value("path"), path)) {
      fail(res, 400, "the path cannot name a file of this system");
      return;
    }
    JsonWriter w;
    std::string error;
    if (!browse_folder(path, w, error, req.has_param("hidden"))) {
      fail(res, 404, error);
      return;
    }
    answer(res, w.take());
  });

  server.Get(R"(/api/file/(\d{1,12})/original)", [&session](const httplib::Request& req, httplib::Response& res) {
    send_file(req, res, session.original(row_id(req)));
  });
  server.Get(R"(/api/file/(\d{1,12})/result)", [&session](const httplib::Request& req, httplib::Response& res) {
    send_file(req, res, session.result(row_id(req)));
  });
  server.Get(R"(/api/file/(\d{1,12})/compare)", [&session](const httplib::Request& req, httplib::Response& res) {
    answer_row_json(res, [&](JsonWriter& w, int& status, std::string& error) {
      return session.compare(row_id(req), w, status, error);
    });
  });
  server.Get(R"(/api/file/(\d{1,12})/diff\.png)", [&session](const httplib::Request& req, httplib::Response& res) {
    // Without the parameter the first frame, 0, is compared.
    uint64_t frame = 0;
    if (req.has_param("frame") && !parse_number(req.get_param_value("frame"), 1u << 20, frame)) {
      fail(res, 400, "frame is a whole number from 0");
      return;
    }
    send_file(req, res, session.difference(row_id(req), size_t(frame)));
  });
  server.Get(R"(/api/file/(\d{1,12})/frames)", [&session](const httplib::Request& req, httplib::Response& res) {
    answer_row_json(res, [&](JsonWriter& w, int& status, std::string& error) {
      return session.frames(row_id(req), w, status, error);
    });
  });

  server.Get("/api/journal", [&session](const httplib::Request&, httplib::Response& res) {
    JsonWriter w;
    session.write_journal(w);
    answer(res, w.take());
  });

  // ---- changing ----
  post("/api/add", [&session](const Json& body, httplib::Response& res) {
    std::vector<std::string> paths;
    std::string error;
    if (!only_members(body, {"paths"}, error) || !read_paths(body, paths, error)) {
      fail(res, 400, error);
      return;
    }
    std::vector<std::pair<std::string, std::string>> errors;
    // Paths succeed or fail one by one: those that fail are listed in errors with a reason, beside
    // the number of rows added.
    const size_t added = session.add_paths(paths, errors);
    JsonWriter w;
    w.begin_object();
    w.key("added").value(uint64_t(added));
    w.key("errors").begin_array();
    for (const auto& e : errors) {
      w.begin_object();
      w.key("path").value(e.first);
      w.key("error").value(e.second);
      w.end_object();
    }
    w.end_array();
    w.key("pages").value(session.listeners().load());
    // Nothing could be added at all and every path was missing: the page is told with a 404.
    const bool all_missing = added == 0 && !errors.empty() &&
                             std::all_of(errors.begin(), errors.end(),
                                         [](const auto& e) { return e.second == "no such file or folder"; });
    // Depends on the exact text the session gives for a missing path; if that wording changes, the
    // 404 is lost. Two missing paths give 404 with "none of the paths exists", while one missing
    // and one added give 200 with the failure in the list.
    if (all_missing) w.key("error").value(errors.size() == 1 ? "no such file or folder" : "none of the paths exists");
    w.end_object();
    answer(res, w.take(), all_missing ? 404 : 200);
  });

  // An image's body is read only while few others are: each may be tens of megabytes, held
  // several times over while it is decoded.
  auto uploads = std::make_shared<std::atomic<int>>(0);
  server.Post("/api/upload", [&session, &guard, uploads](const httplib::Request&, httplib::Response& res,
                                                          const httplib::ContentReader& read) {
    // Counts itself in on construction even when refused, and out on each way of leaving the
    // handler, so the count always balances. With two uploads running, a third raises it to 3, is
    // refused and puts it back to 2.
    struct Slot {
      std::atomic<int>& count;
      bool taken;
      explicit Slot(std::atomic<int>& c) : count(c), taken(++c <= kMostUploads) {}
      ~Slot() { --count; }
    } slot(*uploads);
    if (!slot.taken) {
      refuse_and_close(res, 503, "another image is being taken in: send one at a time");
      return;
    }
    std::string text;
    const size_t limit = body_limit("/api/upload", guard);
    if (!read([&](const char* data, size_t size) {
          // Tested before appending, so text never grows past the limit; a body of exactly limit
          // bytes passes. Returning false stops the read.
          if (text.size() + size > limit) return false;
          text.append(data, size);
          return true;
        })) {
      refuse_and_close(res, 413, "the body is larger than " + std::to_string(limit) + " bytes");
      return;
    }
    Json body;
    std::string error;
    if (!parse_body(text, limit, body, error)) {
      fail(res, 400, error);
      return;
    }
    // Gives the raw body's memory back before decoding, so it is not held beside the parsed string
    // and the decoded image. body is still read below.
    std::string().swap(text);
    const Json* name = body.find("name");
    const Json* data = body.find("data");
    // only_members comes first so that error names an unknown field if there is one; if error is
    // still empty, a member is missing or of the wrong type.
    if (!only_members(body, {"name", "data"}, error) || !data || !data->is_string() || (name && !name->is_string())) {
      fail(res, 400, error.empty() ? "give \"name\" and \"data\" (the image in base64)" : error);
      return;
    }
    std::vector<uint8_t> bytes;
    // An empty "data" decodes to no bytes and is refused here as well.
    if (!decode_base64(data->as_string(), bytes) || bytes.empty()) {
      fail(res, 400, "\"data\" is not base64");
      return;
    }
    Row row;
    if (!session.add_upload(name ? name->as_string() : "", std::move(bytes), row, error)) {
      fail(res, 415, error);
      return;
    }
    JsonWriter w;
    w.begin_object();
    w.key("row");
    write_row(w, row);
    w.end_object();
    answer(res, w.take());
  });

  // "all" means the rows the action is for: apply the ready ones, revert the applied ones.
  auto row_action = [&session](std::vector<ItemResult> (Session::*act)(const std::vector<uint64_t>&),
                               std::function<bool(const Row&)> all_of = nullptr) {
    // The returned handler copies act and all_of, as row_action's own parameters are gone by the
    // time a request arrives.
    return [&session, act, all_of](const Json& body, httplib::Response& res) {
      std::vector<uint64_t> ids;
      bool all = false;
      std::string error;
      if (!only_members(body, {"ids", "all"}, error) || !read_ids(body, ids, all, error)) {
        fail(res, 400, error);
        return;
      }
      // Replaces any ids that came along with "all". Without a predicate, as for remove, it means
      // each row in the table.
      if (all) ids = all_of ? session.table().select(all_of) : session.all_ids();
      const std::vector<ItemResult> results = (session.*act)(ids);
      // A single id that names no row is a 404; in a list each says so on its own.
      if (!all && ids.size() == 1 && results.size() == 1 && results[0].error == "no such row") {
        fail(res, 404, "no such row");
        return;
      }
      JsonWriter w;
      write_items(w, results);
      answer(res, w.take());
    };
  };
  // Uploaded rows are left out of "all" only; one named by its id still reaches Session::apply,
  // which answers for it.
  post("/api/apply", row_action(&Session::apply, [](const Row& r) { return r.state == RowState::kReady && !r.uploaded; }));
  post("/api/revert", row_action(&Session::revert, [](const Row& r) { return r.state == RowState::kApplied; }));
  post("/api/remove", row_action(&Session::remove));

  post("/api/rerun", [&session](const Json& body, httplib::Response& res) {
    std::vector<uint64_t> ids;
    bool all = false;
    std::string error;
    if (!only_members(body, {"ids", "all", "settings"}, error) || !read_ids(body, ids, all, error)) {
      fail(res, 400, error);
      return;
    }
    trimvex::Settings settings;
    const Json* given = body.find("settings");
    // A missing "settings" and a null one mean the same: the session gets a null pointer instead
    // of settings. Any other value must parse in full, or nothing is rerun.
    const bool has_settings = given && !given->is_null();
    if (has_settings && !read_settings(*given, settings, error)) {
      fail(res, 400, error);
      return;
    }
    // "all" passes over applied rows and those being worked on.
    if (all) ids = session.table().select([](const Row& r) { return r.state != RowState::kApplied && !r.busy; });
    const std::vector<ItemResult> results = session.rerun(ids, has_settings ? &settings : nullptr);
    if (!all && ids.size() == 1 && results.size() == 1 && results[0].error == "no such row") {
      fail(res, 404, "no such row");
      return;
    }
    JsonWriter w;
    write_items(w, results);
    answer(res, w.take());
  });

  post("/api/control", [&session](const Json& body, httplib::Response& res) {
    const Json* action = body.find("action");
    std::string error;
    if (!only_members(body, {"action"}, error) || !action || !action->is_string()) {
      fail(res, 400, error.empty() ? "give \"action\": \"pause\", \"resume\" or \"cancel\"" : error);
      return;
    }
    const std::string& a = action->as_string();
    if (a == "pause") session.pause();
    else if (a == "resume") session.resume();
    else if (a == "cancel") session.cancel();
    else {
      fail(res, 400, "\"action\" is \"pause\", \"resume\" or \"cancel\"");
      return;
    }
    answer(res, "{\"done\":true}");
  });

  post("/api/concurrency", [&session](const Json& body, httplib::Response& res) {
    const Json* files = body.find("files");
    const Json* threads = body.find("threads");
    const Json* background = body.find("background");
    int64_t n = 0, t = 0;
    std::string error;
    // The upper bound is asked of the session at each request and holds for files and threads
    // alike. If it is 8, files may be 1 to 8 and threads 0 to 8.
    const int most = session.most_files();
    if (!only_members(body, {"files", "threads", "background"}, error) || !files || !files->as_integer(1, most, n) ||
        (threads && !threads->as_integer(0, most, t)) || (background && !background->is_bool())) {
      fail(res, 400, error.empty() ? "\"files\" is from 1 to " + std::to_string(most) + ", \"threads\" from 0 (as many as" +
                                         " the files leave) to " + std::to_string(most) + ", \"background\" true or false"
                                   : error);
      return;
    }
    // A member left out is set to its default rather than kept as it was: threads becomes 0 and
    // background true.
    session.set_concurrency(int(n), int(t), background ? background->as_bool() : true);
    JsonWriter w;
    session.write_state(w);
    answer(res, w.take());
  });

  post("/api/settings", [&session](const Json& body, httplib::Response& res) {
    std::string error;
    const Json* given = body.find("settings");
    const Json* when_done = body.find("apply_when_done");
    const Json* rerun = body.find("rerun");
    trimvex::Settings settings;
    if (!only_members(body, {"settings", "apply_when_done", "rerun"}, error) || !given ||
        !read_settings(*given, settings, error) || (when_done && !when_done->is_bool()) || (rerun && !rerun->is_bool())) {
      fail(res, 400, error.empty() ? "give \"settings\", and \"apply_when_done\" and \"rerun\" as true or false" : error);
      return;
    }
    // Leaving out either switch passes false, so a page that wants apply_when_done to stay on must
    // send it each time.
    session.set_settings(settings, when_done && when_done->as_bool(), rerun && rerun->as_bool());
    JsonWriter w;
    session.write_state(w);
    answer(res, w.take());
  });

  // A pure conversion: it checks the settings and returns their command line without touching the
  // session.
  post("/api/command_line", [](const Json& body, httplib::Response& res) {
    std::string error;
    const Json* given = body.find("settings");
    trimvex::Settings settings;
    if (!only_members(body, {"settings"}, error) || !given || !read_settings(*given, settings, error)) {
      fail(res, 400, error.empty() ? "give \"settings\"" : error);
      return;
    }
    JsonWriter w;
    w.begin_object();
    w.key("command_line").value(command_line_of(settings));
    w.end_object();
    answer(res, w.take());
  });

  post("/api/parse_command_line", [](const Json& body, httplib::Response& res) {
    std::string error;
    const Json* line = body.find("command_line");
    trimvex::Settings settings;
    if (!only_members(body, {"command_line"}, error) || !line || !line->is_string() || line->as_string().size() > 4096) {
      fail(res, 400, error.empty() ? "give \"command_line\" (text)" : error);
      return;
    }
    if (!settings_of_command_line(line->as_string(), settings, error)) {
      fail(res, 400, error);
      return;
    }
    // The line is written anew from the parsed settings, so the page gets the program's own
    // spelling of it, which may differ from what was typed.
    JsonWriter w;
    w.begin_object();
    w.key("settings");
    write_settings(w, settings);
    w.key("command_line").value(command_line_of(settings));
    w.end_object();
    answer(res, w.take());
  });

  post("/api/presets", [&session](const Json& body, httplib::Response& res) {
    std::string error;
    const Json* name = body.find("name");
    const Json* given = body.find("settings");
    trimvex::Settings settings;
    if (!only_members(body, {"name", "settings"}, error) || !name || !name->is_string() || !given ||
        !read_settings(*given, settings, error)) {
      fail(res, 400, error.empty() ? "give \"name\" and \"settings\"" : error);
      return;
    }
    if (!session.presets().save(name->as_string(), settings, error)) {
      fail(res, 400, error);
      return;
    }
    // The whole list goes back, so the page can redraw its presets without a second request.
    JsonWriter w;
    w.begin_object();
    w.key("presets");
    write_presets(w, session.presets().all());
    w.end_object();
    answer(res, w.take());
  });

  post("/api/presets/delete", [&session](const Json& body, httplib::Response& res) {
    std::string error;
    const Json* name = body.find("name");
    if (!only_members(body, {"name"}, error) || !name || !name->is_string()) {
      fail(res, 400, error.empty() ? "give \"name\"" : error);
      return;
    }
    if (!session.presets().remove(name->as_string(), error)) {
      fail(res, 404, error);
      return;
    }
    JsonWriter w;
    w.begin_object();
    w.key("presets");
    write_presets(w, session.presets().all());
    w.end_object();
    answer(res, w.take());
  });

  auto entry_action = [&session](std::vector<ItemResult> (Session::*act)(const std::vector<std::string>&)) {
    // The counterpart of row_action for journal entries. There is no "all" here, so each entry
    // must be named. As with rows, a single unknown id is a 404, while in a longer list it shows
    // up in that entry's own result.
    return [&session, act](const Json& body, httplib::Response& res) {
      std::vector<std::string> ids;
      std::string error;
      if (!only_members(body, {"ids"}, error) || !read_entry_ids(body, ids, error)) {
        fail(res, 400, error);
        return;
      }
      const std::vector<ItemResult> results = (session.*act)(ids);
      if (ids.size() == 1 && results.size() == 1 && results[0].error == "no such journal entry") {
        fail(res, 404, "no such journal entry");
        return;
      }
      JsonWriter w;
      write_items(w, results);
      answer(res, w.take());
    };
  };
  post("/api/journal/revert", entry_action(&Session::journal_revert));
  post("/api/journal/save_beside", entry_action(&Session::journal_save_beside));

  post("/api/journal/empty", [&session](const Json& body, httplib::Response& res) {
    std::string error;
    // Takes no members, so a request with a mistyped or misplaced field is refused before anything
    // is emptied.
    if (!only_members(body, {}, error)) {
      fail(res, 400, error);
      return;
    }
    session.journal_empty();
    JsonWriter w;
    session.write_journal(w);
    answer(res, w.take());
  });

  post("/api/journal/limit", [&session](const Json& body, httplib::Response& res) {
    std::string error;
    const Json* bytes = body.find("bytes");
    int64_t n = 0;
    // Zero is accepted, and the upper bound is 2^50 bytes. The journal is written back afterwards,
    // so the page sees its state under the new limit.
    if (!only_members(body, {"bytes"}, error) || !bytes || !bytes->as_integer(0, int64_t(1) << 50, n)) {
      fail(res, 400, error.empty() ? "\"bytes\" is a whole number of bytes" : error);
      return;
    }
    session.journal_limit(uint64_t(n));
    JsonWriter w;
    session.write_journal(w);
    answer(res, w.take());
  });

  post("/api/quit", [&quit](const Json& body, httplib::Response& res) {
    std::string error;
    if (!only_members(body, {}, error)) {
      fail(res, 400, error);
      return;
    }
    // quit may be an empty function, and calling that would throw; the 409 says that this server
    // cannot be ended from the page.
    if (!quit) {
      fail(res, 409, "this server is not the program's own and cannot end it");
      return;
    }
    answer(res, "{\"done\":true}");
    quit();  // the program stops the server once this answer is on its way
  });

  // ---- the page's own files (after the API, whose addresses the pattern would also match) ----
  server.Get(R"(/[A-Za-z0-9._/-]*)", [](const httplib::Request& req, httplib::Response& res) {
    // Only names in the built-in table are served; the path is not looked up on disk. A GET for an
    // unknown /api/ address also ends here and gets the same 404.
    const PageFile* file = find_page_file(req.path);
    if (!file) {
      fail(res, 404, "no such file");
      return;
    }
    res.set_content(reinterpret_cast<const char*>(file->data), file->size, content_type_of(file->path));
    // The browser may keep a copy but must ask again before using it, so a page from an earlier
    // run of the program is not shown unchecked.
    res.set_header("Cache-Control", "no-cache");
  });
}

}  // namespace trimvex_ui
