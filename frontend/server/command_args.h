// trimvex-ui's own command line: [--no-browser] [--port N] [PATH...].
#pragma once
#include <string>
#include <vector>

namespace trimvex_ui {

struct CommandArgs {
  bool browser = true;
  int port = 0;  // 0: a free one
  bool help = false;
  bool version = false;
  std::vector<std::string> paths;
};

// False with the reason for a bad command line.
bool parse_command_args(const std::vector<std::string>& args, CommandArgs& out, std::string& error);

extern const char* const kUsage;

}  // namespace trimvex_ui
