/*
 * Holds the help text and turns the argument list into a CommandArgs in one pass from left to
 * right. Switches set fields, other arguments are collected as paths, and the first bad one ends
 * the pass with false and a message. A later --port replaces an earlier one.
 */
#include "frontend/server/command_args.h"

namespace trimvex_ui {

const char* const kUsage =
    "Usage: trimvex-ui [--no-browser] [--port N] [PATH...]\n"
    "\n"
    "Shows a page in your browser where the images you add (files and folders, here or on the\n"
    "page) are optimised into memory first: you look at what each would become, apply the\n"
    "results you want, and can take them back later, also after a restart (the originals are\n"
    "kept in the journal in your data folder). Nothing is written until you apply.\n"
    "\n"
    "  --no-browser  only print the page's address (one line on standard output)\n"
    "  --port N      listen on port N of 127.0.0.1 (and ::1); 0, the default, takes a free one\n"
    "  --help        print this text\n"
    "  --version     print the version\n"
    "\n"
    "A second start while one runs hands its paths to the running one and ends.\n";

bool parse_command_args(const std::vector<std::string>& args, CommandArgs& out, std::string& error) {
  // Starts from the defaults, so nothing from an earlier parse stays in out.
  out = CommandArgs();
  bool only_paths = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty argument count as paths; after "--" everything does, even "--help".
    if (only_paths || a.empty() || a[0] != '-' || a == "-") {
      out.paths.push_back(a);
    } else if (a == "--") {
      only_paths = true;
    } else if (a == "--no-browser") {
      out.browser = false;
    } else if (a == "--help" || a == "-h") {
      out.help = true;
    } else if (a == "--version") {
      out.version = true;
    } else if (a == "--port" || a.rfind("--port=", 0) == 0) {
      std::string value;
      if (a == "--port") {
        if (i + 1 >= args.size()) {
          error = "--port needs a number";
          return false;
        }
        value = args[++i];
      } else {
        value = a.substr(7);
      }
      int port = 0;
      for (char c : value) {
        // The limit is tested before each further digit, so port never grows past 655359 and
        // cannot overflow: "655360" stops at its last digit, with port at 65536.
        if (c < '0' || c > '9' || port > 65535) {
          port = -1;
          break;
        }
        port = port * 10 + (c - '0');
      }
      // Without the empty test, "--port=" would pass as 0, a free port.
      if (value.empty() || port < 0 || port > 65535) {
        error = "--port takes a number from 0 (a free port) to 65535, not \"" + value + "\"";
        return false;
      }
      out.port = port;
    } else {
      error = "unknown switch \"" + a + "\" (paths that start with \"-\" go after \"--\")";
      return false;
    }
  }
  return true;
}

}  // namespace trimvex_ui
