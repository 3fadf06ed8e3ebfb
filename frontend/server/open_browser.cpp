/*
 * Tries the commands of $BROWSER in order until one starts, then falls back to the platform's own
 * opener. For a command, true means that its process was started, not that a page was shown.
 */
#include "frontend/server/open_browser.h"

#include <sstream>
#include <vector>

#include "core/platform/process_control.h"
#include "core/platform/user_files.h"

namespace trimvex_ui {

bool open_browser(const std::string& url) {
  const std::string browsers = platform::environment("BROWSER");
  std::stringstream list(browsers);
  for (std::string command; std::getline(list, command, ':');) {
    if (command.empty()) continue;
    // The command is split on spaces into its own words; the address is always one argument.
    std::vector<std::string> argv;
    std::stringstream words(command);
    bool placed = false;
    for (std::string word; words >> word;) {
      // Only a whole word is replaced: "viewer --tab %s" becomes three arguments, the last being
      // the address.
      if (word == "%s") {
        argv.push_back(url);
        placed = true;
      } else {
        argv.push_back(word);
      }
    }
    // A command of nothing but spaces yields no words and is passed over.
    if (argv.empty()) continue;
    if (!placed) argv.push_back(url);
    if (platform::start_detached(argv)) return true;
  }
#ifdef _WIN32
  return platform::open_with_default_handler(url);
#else
  return platform::start_detached({"xdg-open", url});
#endif
}

}  // namespace trimvex_ui
