// A second start while one runs: its paths go to the running one, as its page would send them
// (token, Host and Origin), so that a file manager's "open with" adds rows instead of windows.
#pragma once
#include <string>
#include <vector>

#include "frontend/server/instance_file.h"

namespace trimvex_ui {

enum class Handoff {
  kNone,     // nothing answers at the address the file names (a stale file)
  kHandedOver,
  kRefused,  // something answered, but did not take the paths
};

// Asks the instance to add the paths (made absolute here, where they were given); with no paths,
// only whether it answers. pages receives how many of its pages are open.
Handoff hand_over(const Instance& instance, const std::vector<std::string>& paths, std::string& message, int& pages);

std::string instance_address(const Instance& instance);

}  // namespace trimvex_ui
