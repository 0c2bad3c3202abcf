#include "video_frame.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "av_lazy.hpp"
#include "decode_pcm.hpp"
#include "frame_pam.hpp"
#include "media_process.hpp"
#include "media_tools.hpp"
#include "reader_cache.hpp"
#include "textutil.hpp"

namespace kv {

namespace {

constexpr std::size_t kMaxHeader = 1024;

// A header field's number ("WIDTH 1920"), or nothing.
std::optional<std::uint64_t> field(std::string_view header, std::string_view name) {
  const std::string key = "\n" + std::string(name) + " ";
  const auto at = header.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const char* p = header.data() + at + key.size();
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(p, header.data() + header.size(), v);
  if (ec != std::errc() || end == p) return std::nullopt;
  return v;
}

}  // namespace

std::size_t pam_length(std::string_view buf, bool& bad) {
  const auto end = buf.find("\nENDHDR\n");
  if (end == std::string_view::npos) {
    bad = buf.size() > kMaxHeader || !std::string_view("P7\n").starts_with(buf.substr(0, 3));
    return 0;
  }
  const std::string_view header = buf.substr(0, end + 1);
  const auto w = field(header, "WIDTH"), h = field(header, "HEIGHT"), d = field(header, "DEPTH"),
             m = field(header, "MAXVAL");
  if (!buf.starts_with("P7\n") || !w || !h || !d || !m || *m == 0 || *m > 65535 || *w == 0 ||
      *h == 0 || *d == 0 || *d > 4 || *w > 1u << 16 || *h > 1u << 16) {
    bad = true;
    return 0;
  }
  return end + 8 + *w * *h * *d * (*m > 255 ? 2 : 1);
}

void LastPicture::feed(std::string_view chunk) {
  if (bad_) return;
  cur_.append(chunk);
  for (;;) {
    if (len_ == 0) len_ = pam_length(cur_, bad_);
    if (bad_ || len_ == 0 || cur_.size() < len_) return;
    // The whole picture becomes the last one; what follows it starts the next.
    std::swap(last_, cur_);
    cur_.assign(last_, len_);
    last_.resize(len_);
    len_ = 0;
  }
}

namespace cmd {

namespace {

// Seeks are made this far before the time asked: any frame rate above 10 per second has a frame
// starting in that stretch.
constexpr double kNear = 0.1;
// Then this far, for slow slide-show videos and times a little past the last frame.
constexpr double kFar = 5.0;
// A frame starting exactly at the time asked counts as on show: rounding must not drop it.
constexpr double kEdge = 1e-4;

struct Picture {
  std::string pam;
  std::string error;  // FFmpeg's failure, when it failed
};

std::string filters(double end, std::int32_t w, std::int32_t h) {
  std::string f;
  if (end > 0) f = "trim=end=" + six_decimals(end) + ",";
  if (w > 0 && h > 0) f += "scale=" + std::to_string(w) + ":" + std::to_string(h) + ",";
  return f + "format=rgba";
}

// The last picture FFmpeg gives from `from` seconds on: up to `until` seconds (every frame
// starting before then), or only the first one when `until` is not given.
Picture decode(const std::string& path, double from, std::optional<double> until, std::int32_t w,
               std::int32_t h) {
  std::vector<std::string> args = {"-v", "error", "-nostdin"};
  if (from > 0) args.insert(args.end(), {"-ss", six_decimals(from)});
  args.insert(args.end(), {"-i", tool_path_arg(path), "-an", "-sn", "-dn", "-vf",
                           filters(until ? *until - from + kEdge : 0, w, h)});
  if (!until) args.insert(args.end(), {"-frames:v", "1"});
  args.insert(args.end(), {"-c:v", "pam", "-f", "image2pipe", "-"});
  LastPicture last;
  Finished f = run_to_end(locate_tool("ffmpeg"), args, [&](std::string_view c) { last.feed(c); });
  if (f.start_error) return {"", "启动 ffmpeg 失败: " + os_error_text(f.start_error)};
  if (f.error) return {"", os_error_text(f.error.value())};
  if (f.code != 0 || last.bad()) return {"", "解码失败: " + utf8_lossy(f.err)};
  return {last.take(), ""};
}

}  // namespace

Answer video_frame_by_ffmpeg(const std::string& path, double time, std::int32_t width,
                             std::int32_t height) {
  const double t = std::max(0.0, time);
  // Nearest first: each later try decodes more. The last one is for a time before the first
  // frame, where the first frame is on show.
  std::vector<std::pair<double, std::optional<double>>> tries = {{t - kNear, t}};
  if (t > kNear) tries.push_back({t - kFar, t});
  if (t > kFar) tries.push_back({0, t});
  tries.push_back({t, std::nullopt});
  for (auto [from, until] : tries) {
    Picture p = decode(path, std::max(0.0, from), until, width, height);
    if (!p.error.empty()) return Answer::fail(p.error);
    if (!p.pam.empty()) return Answer::binary(std::move(p.pam));
  }
  return Answer::fail("视频里没有画面: " + path);
}

namespace {

Answer decode_here(const AvApi& av, const std::string& path, double time, std::int32_t width,
                   std::int32_t height) {
  std::string error;
  ReaderLease reader(av, path, error);
  if (!reader.get()) return Answer::fail("解码失败: " + error);
  const AVFrame* frame = reader.get()->at(std::max(0.0, time), error);
  if (!frame) {
    reader.discard();
    return Answer::fail(error.empty() ? "视频里没有画面: " + path : "解码失败: " + error);
  }
  std::string pam = frame_pam(av, *frame, reader.get()->turn(), width, height, error);
  if (pam.empty()) return Answer::fail(error);
  return Answer::binary(std::move(pam));
}

}  // namespace

Answer video_frame(const std::string& path, double time, std::int32_t width, std::int32_t height) {
  if (width < 0 || height < 0 || (width > 0) != (height > 0))
    return Answer::fail("画面尺寸不对: " + std::to_string(width) + "×" + std::to_string(height));
  // Where FFmpeg's libraries are missing, its command line still has the frame.
  if (const AvApi* av = av_api()) return decode_here(*av, path, time, width, height);
  return video_frame_by_ffmpeg(path, time, width, height);
}

}  // namespace cmd
}  // namespace kv
