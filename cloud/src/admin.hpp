#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "config.hpp"

namespace kvc {

// Operator ("站长") commands on the data folder; they work while the service runs.
// Returns the process exit code; messages go to `out` and `err`.
int run_admin(const Config& cfg, const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err);
bool is_admin_command(const std::string& name);

}  // namespace kvc
