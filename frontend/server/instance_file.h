// The note a running trimvex-ui leaves for a second start: its port and token, in a file private
// to the user (0600 in $XDG_RUNTIME_DIR/trimvex-ui, else the data folder; on Windows the user's
// LOCALAPPDATA, whose access list is the user's own). Keeping the token in such a file is what
// other local servers do (Jupyter's runtime files): only the user, who may use the page anyway,
// can read it.
#pragma once
#include <string>

namespace trimvex_ui {

struct Instance {
  int port = 0;
  std::string token;
  long process = 0;
};

std::string instance_file_path(const std::string& runtime_folder);
bool read_instance(const std::string& file, Instance& out);
bool write_instance(const std::string& file, const Instance& instance);
// Removes the file only while it still names this instance (a newer one may have replaced it).
void remove_instance(const std::string& file, const Instance& instance);

}  // namespace trimvex_ui
