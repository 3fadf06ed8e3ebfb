// Opens the page in the user's browser, without a shell: $BROWSER (a list of commands separated
// by ":", each given the address as its one argument; "%s" in a command is replaced by it), else
// xdg-open on Linux, the default URL handler on Windows.
#pragma once
#include <string>

namespace trimvex_ui {

bool open_browser(const std::string& url);

}  // namespace trimvex_ui
