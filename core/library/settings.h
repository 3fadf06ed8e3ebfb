// Inside the library: the settings record turned into the engine's Options.
#pragma once
#include <string>

#include "core/engine/options.h"
#include "trimvex/trimvex.h"

class MemoryBudget;

namespace trimvex {

// The engine's budget behind a caller's shared one (null for none).
::MemoryBudget* engine_budget(const SharedMemoryBudget* shared);

// The Options the command line would build for these settings; false with the reason when
// check_settings refuses them.
bool to_options(const Settings& settings, bool for_file, Options& options, std::string& error);

}  // namespace trimvex
