/*
 * Works out the folder paths from the environment or under a given root. It only builds strings
 * and creates nothing on disk; a folder whose base is unknown stays empty, so callers must test
 * for that.
 */
#include "frontend/server/user_folders.h"

#include "core/platform/platform.h"
#include "core/platform/user_files.h"

namespace trimvex_ui {
namespace {

// The base directory specification ignores a relative value.
std::string absolute_variable(const char* name) {
  const std::string v = platform::environment(name);
#ifdef _WIN32
  // Takes a drive path or a "\\server" path; the size test also keeps v[1] in range.
  return v.size() > 2 && (v[1] == ':' || (v[0] == '\\' && v[1] == '\\')) ? v : std::string();
#else
  return !v.empty() && v[0] == '/' ? v : std::string();
#endif
}

}  // namespace

UserFolders user_folders() {
  UserFolders f;
#ifdef _WIN32
  const std::string local = absolute_variable("LOCALAPPDATA");
  if (local.empty()) return f;
  f.data = platform::join_path(local, "trimvex");
  f.journal = platform::join_path(f.data, "journal");
  f.cache = platform::join_path(f.data, "cache");
  f.runtime = f.data;
#else
  const std::string home = platform::home_dir();
  std::string data = absolute_variable("XDG_DATA_HOME");
  // Reached for a relative value too: XDG_DATA_HOME=data counts as unset and gives ~/.local/share.
  if (data.empty() && !home.empty()) data = home + "/.local/share";
  std::string cache = absolute_variable("XDG_CACHE_HOME");
  if (cache.empty() && !home.empty()) cache = home + "/.cache";
  // Without this test an empty base would yield "/trimvex", at the root of the file system.
  if (!data.empty()) {
    f.data = data + "/trimvex";
    f.journal = f.data + "/journal";
  }
  if (!cache.empty()) f.cache = cache + "/trimvex/results";
  const std::string runtime = absolute_variable("XDG_RUNTIME_DIR");
  // Needs f.data settled above, and is empty when that is.
  f.runtime = runtime.empty() ? f.data : runtime + "/trimvex-ui";
#endif
  return f;
}

UserFolders folders_under(const std::string& root) {
  UserFolders f;
  f.data = platform::join_path(root, "data");
  f.journal = platform::join_path(f.data, "journal");
  f.cache = platform::join_path(root, "cache");
  f.runtime = platform::join_path(root, "runtime");
  return f;
}

}  // namespace trimvex_ui
