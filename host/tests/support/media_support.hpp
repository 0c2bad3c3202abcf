// Helpers for the media tests: fixtures made by FFmpeg at test time, a copy of the host to run
// with a fake FFmpeg beside it, and calls that record their events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "bridge.hpp"

namespace kvtest {

namespace fs = std::filesystem;

// Runs the real FFmpeg as `ffmpeg -v error -y ARGS… OUT`; throws when it fails.
void make_media(const fs::path& out, const std::vector<std::string>& args);

// A WAV file of 16-bit samples, written byte by byte so that the exact sample values are known.
void write_wav(const fs::path& out, const std::vector<std::int16_t>& samples, int rate,
               int channels = 1);

// A process run to its end with its two output streams.
struct Ran {
  int code = -1;
  std::string out, err;
};
// Runs `exe ARGS…` with the environment changed by the NAME=VALUE entries of `env`.
Ran run(const fs::path& exe, const std::vector<std::string>& args,
        const std::vector<std::string>& env = {});

// A copy of the executable `exe` in `dir` (a hard link where possible): it looks for its tools
// beside itself there.
fs::path copy_executable(const fs::path& exe, const fs::path& dir);

// A fake `ffmpeg` in `dir` that appends its arguments to dir/calls.log and then:
//  - for "-encoders" prints dir/listing.txt (after sleeping dir/listing.delay seconds, if given);
//  - for a test encode exits 0 when the file dir/works.ENCODER exists, 1 otherwise;
//  - for the single argument "lines" writes "line 1\r\n" … "line 100\r\n" to its error stream
//    and exits 3.
void write_fake_ffmpeg(const fs::path& dir);
std::vector<std::string> read_lines(const fs::path& file);

// A call through the bridge whose events are kept.
class EventLog {
 public:
  EventLog();
  kv::Answer call(const std::string& name, const kv::Json& args);
  std::vector<kv::Json> events(const std::string& name);

 private:
  kv::Context ctx_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, kv::Json>> events_;
};

}  // namespace kvtest
