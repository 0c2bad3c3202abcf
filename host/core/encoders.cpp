#include "encoders.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "media_process.hpp"
#include "media_tools.hpp"
#include "textutil.hpp"

namespace kv {

namespace {

constexpr std::array<const char*, 4> kH264Candidates = {"h264_videotoolbox", "h264_nvenc",
                                                        "h264_qsv", "h264_amf"};
constexpr std::array<const char*, 4> kHevcCandidates = {"hevc_videotoolbox", "hevc_nvenc",
                                                        "hevc_qsv", "hevc_amf"};

// Length of the white-space character at s[i] (Unicode White_Space), or 0. `s` is valid UTF-8.
std::size_t space_length(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  const unsigned c = at(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
  if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && at(1) == 0x80 &&
      (at(2) <= 0x8A || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF))
    return 3;  // U+2000–U+200A, U+2028, U+2029, U+202F
  if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
  return 0;
}

std::unordered_set<std::string_view> words_of(std::string_view text) {
  std::unordered_set<std::string_view> words;
  std::size_t i = 0, begin = 0;
  while (i < text.size()) {
    if (const std::size_t n = space_length(text, i)) {
      if (i > begin) words.insert(text.substr(begin, i - begin));
      i += n;
      begin = i;
    } else {
      ++i;
    }
  }
  if (i > begin) words.insert(text.substr(begin, i - begin));
  return words;
}

// The first candidate, in the order given, that is listed and works.
std::string first_working(const std::unordered_set<std::string_view>& listed,
                          const std::array<const char*, 4>& candidates,
                          const std::unordered_map<std::string, bool>& works) {
  for (const char* c : candidates) {
    if (listed.contains(c) && works.at(c)) return c;
  }
  return {};
}

std::string ffmpeg_listing() {
  Finished f =
      run_to_end(locate_tool("ffmpeg"), {"-hide_banner", "-encoders"}, Sink::Pipe, Sink::Discard);
  return f.start_error ? std::string() : utf8_lossy(f.out);
}

std::optional<Child> start_test_encode(const std::string& encoder) {
  int error = 0;
  return Child::start(
      locate_tool("ffmpeg"),
      {"-hide_banner", "-v", "error", "-f", "lavfi", "-i", "color=c=black:s=256x256:r=30:d=0.2",
       "-pix_fmt", "yuv420p", "-c:v", encoder, "-f", "null", "-"},
      Sink::Discard, Sink::Discard, error);
}

// Starts every test encode before waiting for any.
std::unordered_map<std::string, bool> test_encodes(const std::vector<std::string>& encoders) {
  std::vector<std::optional<Child>> children;
  children.reserve(encoders.size());
  for (const auto& e : encoders) children.push_back(start_test_encode(e));
  std::unordered_map<std::string, bool> works;
  for (std::size_t i = 0; i < encoders.size(); ++i) {
    int code = -1;
    works[encoders[i]] = children[i] && !children[i]->wait(code) && code == 0;
  }
  return works;
}

}  // namespace

Json EncoderSet::to_json() const {
  Json j = Json::object();
  j["h264"] = h264;
  j["h264_hw"] = h264_hw;
  j["hevc"] = hevc;
  j["aac"] = aac;
  return j;
}

bool encoder_listed(std::string_view listing, std::string_view name) {
  return words_of(listing).contains(name);
}

// Every listed candidate of both tables is tried at once: each try is a whole FFmpeg start, and
// one after another they made the first export wait seconds on a machine whose FFmpeg lists
// encoders it has no hardware for. The choice is still the first that works in table order.
EncoderSet choose_encoders(std::string_view listing, const EncoderTrials& works) {
  const auto listed = words_of(listing);
  std::vector<std::string> tried;
  for (const auto* candidates : {&kH264Candidates, &kHevcCandidates})
    for (const char* c : *candidates)
      if (listed.contains(c)) tried.emplace_back(c);
  const auto working = tried.empty() ? std::unordered_map<std::string, bool>{} : works(tried);
  const std::string hw = first_working(listed, kH264Candidates, working);
  EncoderSet set;
  set.h264_hw = hw.empty() ? "libx264" : hw;
  set.h264 = listed.contains("libx264") || hw.empty() ? "libx264" : hw;
  const std::string hevc = first_working(listed, kHevcCandidates, working);
  set.hevc = hevc.empty() ? "libx265" : hevc;
  set.aac = listed.contains("aac_at") ? "aac_at" : "aac";
  return set;
}

const EncoderSet& encoder_set() {
  // A function-local static is initialised exactly once; concurrent first callers wait for it.
  static const EncoderSet set = choose_encoders(ffmpeg_listing(), test_encodes);
  return set;
}

void start_encoder_warmup() {
  static std::once_flag started;
  std::call_once(started, [] {
    try {
      std::thread([] {
        // The probes (one FFmpeg run per hardware candidate) start while the webview's processes
        // are starting too; at normal priority they took CPU from the first paint. Linux nice is
        // per thread and the FFmpeg children inherit it, so only the warm-up yields. A user's
        // `encoders` call that finds the detection running waits for it, at this priority.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
        encoder_set();
      }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: the first encoders call detects instead.
    }
  });
}

namespace cmd {

Answer encoders() {
  return Answer::ok(encoder_set().to_json());
}

}  // namespace cmd
}  // namespace kv
