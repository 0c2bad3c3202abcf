// Which FFmpeg and ffprobe the host starts, and how a path is handed to them.
#pragma once

#include <string>

namespace kv {

// The executable to start for "ffmpeg" or "ffprobe": the file of that name beside the host
// executable when there is one, else the first one on the search path, else the bare name (which
// then fails to start). The first answer for a name holds for the rest of the process, so an
// install or removal while the application runs takes effect at its next start. Thread-safe.
std::string locate_tool(const std::string& name);

// A path in the form FFmpeg and ffprobe read as a file name and nothing else. A relative path
// could start with "-" (read as an option, or "-" as standard input) or look like "scheme:…"
// (read as a protocol), so it gets a "./" in front. An absolute path can be neither and is passed
// unchanged, which keeps ffprobe's report and FFmpeg's messages naming the file as the user knows
// it.
std::string tool_path_arg(const std::string& path);

// The system's description of an error number in the form the media commands report:
// "No such file or directory (os error 2)".
std::string os_error_text(int err);

}  // namespace kv
