/*
 * Runs ffprobe on one path, asking for its format and streams as JSON. On exit code zero it
 * answers the captured output as UTF-8 text; otherwise it answers a launch or OS error, or
 * ffprobe's stderr.
 */
#include "probe.hpp"

#include "media_process.hpp"
#include "media_tools.hpp"
#include "textutil.hpp"

namespace kv::cmd {

Answer probe(const std::string& path) {
  Finished f = run_to_end(
      locate_tool("ffprobe"),
      {"-v", "error", "-show_format", "-show_streams", "-of", "json", tool_path_arg(path)},
      Sink::Pipe, Sink::Pipe);
  if (f.start_error) return Answer::fail(os_error_text(f.start_error));
  if (f.error) return Answer::fail(os_error_text(f.error.value()));
  if (f.code == 0) return Answer::ok(utf8_lossy(f.out));
  return Answer::fail(utf8_lossy(f.err));
}

}  // namespace kv::cmd
