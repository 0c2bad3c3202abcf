/*
 * Builds media fixtures and runs processes for the media tests. make_media and run both go through
 * kv::run_to_end: make_media throws with FFmpeg's error text when it fails, and run returns the
 * exit code and both output streams. write_wav assembles a PCM WAV header and little-endian
 * samples in memory, then passes the bytes to the sandbox write helper. copy_executable and
 * write_fake_ffmpeg prepare a folder where a copied host finds a scripted ffmpeg beside it, and
 * the script keeps its state in files in that folder. EventLog sends bridge calls through its own
 * context, so every emitted event is stored for lookup by name.
 */
#include "media_support.hpp"

#include <fstream>
#include <stdexcept>

#include "media_process.hpp"
#include "sandbox.hpp"

namespace kvtest {

void make_media(const fs::path& out, const std::vector<std::string>& args) {
  // -y lets FFmpeg overwrite an existing output without asking. The output path is appended last
  // because FFmpeg reads the final argument as the output.
  std::vector<std::string> all = {"-v", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(out.string());
  // Standard error is piped so its text can go into the exception; standard output is dropped.
  kv::Finished f = kv::run_to_end("ffmpeg", all, kv::Sink::Discard, kv::Sink::Pipe);
  if (f.start_error || f.code != 0) throw std::runtime_error("ffmpeg fixture failed: " + f.err);
}

void write_wav(const fs::path& out, const std::vector<std::int16_t>& samples, int rate,
               int channels) {
  std::string b;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint32_t v) {
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  // The vector holds interleaved samples, two bytes each. For example, 1000 entries give data =
  // 2000.
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  b += "RIFF";
  // This is the size after the RIFF size field: 36 header bytes plus the data, e.g. 36 + 2000 =
  // 2036.
  u32(36 + data);
  b += "WAVEfmt ";
  u32(16);
  // Format code 1 is uncompressed PCM, and the 16 before it is the size of a PCM fmt chunk.
  u16(1);
  u16(static_cast<std::uint32_t>(channels));
  u32(static_cast<std::uint32_t>(rate));
  // Byte rate, then block align. For 44100 Hz stereo: 44100 * 2 * 2 = 176400 bytes per second and
  // 4 bytes per frame.
  u32(static_cast<std::uint32_t>(rate * channels * 2));
  u16(static_cast<std::uint32_t>(channels * 2));
  u16(16);
  b += "data";
  u32(data);
  // Each sample is cast to unsigned, so u16 emits its two's-complement bytes low byte first.
  for (std::int16_t s : samples) u16(static_cast<std::uint16_t>(s));
  write(out, b);
}

Ran run(const fs::path& exe, const std::vector<std::string>& args,
        const std::vector<std::string>& env) {
  std::vector<std::string> all = env;
  all.push_back(exe.string());
  all.insert(all.end(), args.begin(), args.end());
  // /usr/bin/env applies the NAME=VALUE entries in front of the executable, so only the child's
  // environment changes.
  kv::Finished f = kv::run_to_end("/usr/bin/env", all, kv::Sink::Pipe, kv::Sink::Pipe);
  if (f.start_error) throw std::runtime_error("cannot start " + exe.string());
  return {f.code, f.out, f.err};
}

fs::path copy_executable(const fs::path& exe, const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path copy = dir / exe.filename();
  std::error_code ec;
  // A hard link fails when the copy already exists or lies on another file system; copying with
  // overwrite covers both cases.
  fs::create_hard_link(exe, copy, ec);
  if (ec) fs::copy_file(exe, copy, fs::copy_options::overwrite_existing);
  return copy;
}

void write_fake_ffmpeg(const fs::path& dir) {
  const fs::path script = dir / "ffmpeg";
  write(script, R"SH(#!/bin/sh
dir=$(dirname "$0")
echo "$*" >> "$dir/calls.log"
if [ "$1" = "lines" ]; then
  i=1
  while [ $i -le 100 ]; do printf 'line %d\r\n' $i >&2; i=$((i + 1)); done
  exit 3
fi
if [ "$2" = "-encoders" ]; then
  [ -f "$dir/listing.delay" ] && sleep "$(cat "$dir/listing.delay")"
  cat "$dir/listing.txt"
  exit 0
fi
enc=
prev=
for a in "$@"; do
  [ "$prev" = "-c:v" ] && enc=$a
  prev=$a
done
if [ -n "$enc" ] && [ -f "$dir/encode.delay" ]; then
  sleep "$(cat "$dir/encode.delay")"
  echo "ended $enc" >> "$dir/calls.log"
fi
[ -n "$enc" ] && [ -e "$dir/works.$enc" ] && exit 0
exit 1
)SH");
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

std::vector<std::string> read_lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

EventLog::EventLog() {
  // Events may be emitted from other threads, hence the lock. events_ keeps them in order of
  // arrival.
  ctx_.emit = [this](const std::string& event, const kv::Json& payload) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, payload);
  };
}

kv::Answer EventLog::call(const std::string& name, const kv::Json& args) {
  kv::Request req;
  req.name = name;
  req.args = args;
  return kv::dispatch(req, ctx_);
}

std::vector<kv::Json> EventLog::events(const std::string& name) {
  std::lock_guard lock(mutex_);
  std::vector<kv::Json> out;
  for (const auto& [n, p] : events_) {
    if (n == name) out.push_back(p);
  }
  return out;
}

}  // namespace kvtest
