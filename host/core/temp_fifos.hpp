// Named pipes in a temporary export folder: FFmpeg can start on a list whose later parts are
// still being made, and blocks on such a part until the page hands its text over.
#pragma once

#include <string>
#include <vector>

#include "bridge.hpp"

namespace kv::cmd {

// Creates a FIFO at each path; every path must lie inside the temporary export root (below one
// of its folders, through no link). Stops at the first failure.
Answer make_temp_fifos(const std::vector<std::string>& paths);

// Writes `content` into the FIFO at `path` once a reader has opened it, without ever blocking on
// the opening: the reader is looked for every few milliseconds. Gives up when the FIFO has gone
// (its folder was removed) or FFmpeg's runs were cancelled after the call began, so no worker is
// left waiting for a reader that will never come.
Answer write_temp_fifo(const std::string& path, const std::string& content);

}  // namespace kv::cmd
