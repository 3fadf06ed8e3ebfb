/*
 * Stores, reads back and removes the small JSON note that describes a running instance. Reading is
 * strict, and removal goes through it, so a note that does not parse is never deleted here.
 */
#include "frontend/server/instance_file.h"

#include "core/platform/file_replace.h"
#include "core/platform/platform.h"
#include "core/platform/user_files.h"
#include "frontend/server/json.h"

namespace trimvex_ui {

std::string instance_file_path(const std::string& runtime_folder) {
  return runtime_folder.empty() ? std::string() : platform::join_path(runtime_folder, "instance.json");
}

// out is written only after every check has passed, so a false result leaves it as it was. The
// process number is optional and is 0 when absent.
bool read_instance(const std::string& file, Instance& out) {
  std::vector<uint8_t> bytes;
  if (file.empty() || !platform::read_file(file, bytes) || bytes.size() > 4096) return false;
  Json j;
  std::string error;
  if (!parse_json(std::string(bytes.begin(), bytes.end()), j, error)) return false;
  const Json* port = j.find("port");
  const Json* token = j.find("token");
  const Json* process = j.find("process");
  int64_t p = 0, pid = 0;
  // The token must be exactly 64 characters long, so write_instance has to be given one of that
  // length for the note to be readable again.
  if (!port || !port->as_integer(1, 65535, p) || !token || !token->is_string() || token->as_string().size() != 64)
    return false;
  if (process) process->as_integer(0, int64_t(1) << 40, pid);
  out.port = int(p);
  out.token = token->as_string();
  out.process = long(pid);
  return true;
}

bool write_instance(const std::string& file, const Instance& instance) {
  if (file.empty() || !platform::make_private_folder(platform::parent_folder(file))) return false;
  JsonWriter w;
  w.begin_object();
  w.key("port").value(instance.port);
  w.key("token").value(instance.token);
  w.key("process").value(int64_t(instance.process));
  w.end_object();
  return platform::write_private_file(file, w.text());
}

void remove_instance(const std::string& file, const Instance& instance) {
  Instance now;
  // Port and token decide ownership; the process number is not compared.
  if (read_instance(file, now) && now.port == instance.port && now.token == instance.token) platform::remove_file(file);
}

}  // namespace trimvex_ui
