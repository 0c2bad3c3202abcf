// The waveform of a long file from several FFmpeg decoders at once, each seeking to its own
// segment. A decoder starts a second early, so that its codec and resampler have settled by its
// segment, and runs a little past it; where two segments meet, both decoders' samples around the
// join must be identical and distinctive (no silence or repetition that a misplaced seek could
// hide behind), else the file is decoded again in one piece. The points are then the bytes of
// the single decode.
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "decode_pcm.hpp"
#include "media_process.hpp"
#include "media_tools.hpp"
#include "textutil.hpp"
#include "waveform.hpp"

namespace kv {

namespace {

constexpr std::int64_t kPerPoint = WaveformPoints::kSamplesPerPoint;
constexpr std::int64_t kLeadPoints = 100;         // decoded before a segment, then dropped
constexpr std::int64_t kTailPoints = 20;          // decoded after a segment for the join check
constexpr std::int64_t kWindow = 10 * kPerPoint;  // samples compared on each side of a join
constexpr std::int64_t kUnbounded = INT64_MAX / 4;
// Files below this size are decoded in one piece without asking ffprobe first.
constexpr off_t kSmallFile = 1 << 20;

unsigned processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

// Seconds of sound worth splitting: the file's one audio stream starts with the file (so a seek
// to t lands on sample t × rate of the single decode), and its duration is known.
std::optional<double> splittable_seconds(const std::string& path) {
  Finished f = run_to_end(
      locate_tool("ffprobe"),
      {"-v", "error", "-show_entries", "stream=codec_type,start_time:format=duration,start_time",
       "-of", "json", tool_path_arg(path)},
      Sink::Pipe, Sink::Discard);
  if (f.start_error || f.error || f.code != 0) return std::nullopt;
  const Json doc = Json::parse(f.out, nullptr, false);
  if (!doc.is_object() || !doc.contains("format") || !doc.contains("streams")) return std::nullopt;
  const Json& format = doc["format"];
  int audio = 0;
  bool aligned = true;
  for (const Json& s : doc["streams"]) {
    if (s.value("codec_type", "") != "audio") continue;
    ++audio;
    aligned = aligned && s.value("start_time", "") == format.value("start_time", "");
  }
  const std::string text = format.value("duration", "");
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (audio != 1 || !aligned || text.empty() || *end != '\0' || !(seconds > 0)) return std::nullopt;
  return seconds;
}

// Points where segments begin: 0 first, every later one a multiple of 10 ms.
std::vector<std::int64_t> segment_starts(double seconds, const WaveformSplit& split,
                                         unsigned decoders) {
  const auto total = static_cast<std::int64_t>(std::ceil(seconds * 100));
  std::vector<std::int64_t> starts;
  if (split.segment_seconds > 0) {
    const auto step = std::max<std::int64_t>(1, std::llround(split.segment_seconds * 100));
    for (std::int64_t p = 0; p < total; p += step) starts.push_back(p);
    return starts;
  }
  const auto n =
      std::min<std::int64_t>(decoders, static_cast<std::int64_t>(seconds / split.min_seconds));
  for (std::int64_t k = 0; k < n; ++k) starts.push_back(total * k / n);
  return starts;
}

// One decoder's share: sample g of the single decode is its sample g - first.
struct Segment {
  std::int64_t first = 0, begin = 0, end = kUnbounded;  // samples; [begin, end) is its own
  std::int64_t next = 0;                                // the sample its next byte pair is
  int carry = -1;
  WaveformPoints points;
  std::vector<std::int16_t> head, tail;  // samples around `begin` and around `end`
  std::optional<Answer> failure;

  void feed(std::string_view bytes) {
    each_sample(bytes, carry, [this](int s) {
      const std::int64_t g = next++;
      if (g >= begin) points.add(s);
      if (g >= begin - kWindow && g < begin + kWindow) head.push_back(static_cast<std::int16_t>(s));
      if (g >= end - kWindow && g < end + kWindow) tail.push_back(static_cast<std::int16_t>(s));
    });
  }

  std::vector<std::string> range() const {
    std::vector<std::string> r;
    if (first > 0) r = {"-ss", six_decimals(static_cast<double>(first) / 8000)};
    if (end < kUnbounded) {
      const std::int64_t stop = end + kTailPoints * kPerPoint;
      r.insert(r.end(), {"-t", six_decimals(static_cast<double>(stop - first) / 8000)});
    }
    return r;
  }
};

// True when `w` cannot be mistaken for itself moved by up to half its length.
bool distinctive(const std::vector<std::int16_t>& w) {
  for (std::size_t s = 1; s <= w.size() / 2; ++s)
    if (std::equal(w.begin() + static_cast<std::ptrdiff_t>(s), w.end(), w.begin())) return false;
  return true;
}

bool joins(const Segment& before, const Segment& after) {
  return before.tail.size() == 2 * kWindow && before.tail == after.head && distinctive(before.tail);
}

void decode_all(const std::string& path, std::vector<Segment>& segments, unsigned decoders) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k; (k = next++) < segments.size();) {
      Segment& seg = segments[k];
      seg.failure = decode_mono8k(path, seg.range(), [&seg](std::string_view c) { seg.feed(c); });
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < std::min<std::size_t>(decoders, segments.size()); ++i)
    threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
}

// The points of the segments in order, or nothing when a join does not hold or a decoder failed.
std::optional<WaveformResult> merge(std::vector<Segment>& segments) {
  WaveformResult result;
  result.segments = 0;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    Segment& seg = segments[k];
    if (seg.failure) return std::nullopt;
    ++result.segments;
    const bool last = k + 1 == segments.size();
    // A decoder that met the end of the sound before passing its segment's end has it all.
    if (last || seg.next < seg.end + kWindow) {
      result.points += seg.points.finish();
      return result;
    }
    result.points.append(seg.points.finish(), 0,
                         static_cast<std::size_t>((seg.end - seg.begin) / kPerPoint));
    if (!joins(seg, segments[k + 1])) return std::nullopt;
  }
  return result;
}

}  // namespace

WaveformResult waveform_points(const std::string& path, const WaveformSplit& split) {
  const unsigned decoders = split.max_segments ? split.max_segments : processors();
  struct stat st {};
  if (decoders < 2 ||
      (split.segment_seconds <= 0 && ::stat(path.c_str(), &st) == 0 && st.st_size < kSmallFile))
    return waveform_single(path);
  const auto seconds = splittable_seconds(path);
  if (!seconds) return waveform_single(path);
  const auto starts = segment_starts(*seconds, split, decoders);
  if (starts.size() < 2) return waveform_single(path);

  std::vector<Segment> segments(starts.size());
  for (std::size_t k = 0; k < starts.size(); ++k) {
    Segment& seg = segments[k];
    seg.begin = starts[k] * kPerPoint;
    seg.first = std::max<std::int64_t>(0, starts[k] - kLeadPoints) * kPerPoint;
    seg.next = seg.first;
    if (k + 1 < starts.size()) seg.end = starts[k + 1] * kPerPoint;
  }
  decode_all(path, segments, decoders);
  if (auto merged = merge(segments)) return std::move(*merged);
  // Decoded again in one piece: a failure is then reported in that decode's own words.
  return waveform_single(path);
}

}  // namespace kv
