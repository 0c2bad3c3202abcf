#pragma once
#include <string>

namespace kvc {

// One line on standard error with a UTC time stamp. Callers never pass tokens, signatures or
// query strings here.
void log_line(const std::string& line);
void set_log_quiet(bool quiet);

}  // namespace kvc
