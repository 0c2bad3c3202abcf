/*
 * Builds a cover PNG from one raw-body request. All headers and the body size are checked before
 * any decoding, and any malformed value fails with the same parameter error text. The frame at
 * x-time is scaled into x-rect on a black RGB canvas, decoded through the loaded FFmpeg libraries
 * when av_api has them, else by FFmpeg's command line. lay_over then blends the body's RGBA titles
 * over x-window, and the canvas is PNG-encoded. The PNG is written to x-out when that header is
 * present, and always answered.
 */
#include "cover_png.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "av_lazy.hpp"
#include "file_writes.hpp"
#include "frame_pam.hpp"
#include "png_rgb.hpp"
#include "reader_cache.hpp"
#include "textutil.hpp"
#include "video_frame.hpp"

namespace kv::cmd {

namespace {

// Larger than any export size.
constexpr int kMaxSide = 8192;

// "a,b,c,d" as N whole numbers from 0 to kMaxSide.
template <std::size_t N>
std::optional<std::array<int, N>> whole_numbers(const std::string* h) {
  // A missing header counts as malformed.
  if (!h) return std::nullopt;
  std::array<int, N> v{};
  const char* p = h->data();
  const char* end = p + h->size();
  for (std::size_t i = 0; i < N; ++i) {
    // A comma must separate each pair of numbers. A trailing comma or extra text leaves p before
    // end and fails below.
    if (i > 0 && (p == end || *p++ != ',')) return std::nullopt;
    auto [q, ec] = std::from_chars(p, end, v[i]);
    // from_chars rejects leading spaces, "+" and overflow. Negatives parse but are rejected here,
    // so every value stays within 0..8192.
    if (ec != std::errc() || v[i] < 0 || v[i] > kMaxSide) return std::nullopt;
    p = q;
  }
  if (p != end) return std::nullopt;
  return v;
}

struct Box {
  int x, y, w, h;
  // x and y are never negative and each part is at most 8192, so only the right and bottom edges
  // need checking, and the sums cannot overflow an int.
  bool inside(int W, int H) const { return x + w <= W && y + h <= H; }
};

// The titles' pixels over the picture, as a canvas draws a straight-alpha picture over an opaque
// one.
void lay_over(std::vector<std::uint8_t>& rgb, int W, const Box& win, std::string_view rgba) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(rgba.data());
  for (int y = 0; y < win.h; ++y) {
    // s advances without gaps, so the body is packed at w × 4 bytes per row, which the size check
    // in cover_png guarantees.
    std::uint8_t* d = rgb.data() + (std::size_t(win.y + y) * W + win.x) * 3;
    for (int x = 0; x < win.w; ++x, s += 4, d += 3) {
      const unsigned a = s[3];
      if (a == 0) continue;
      // Straight-alpha blend, rounded to nearest: white at a = 128 over black gives (255·128 +
      // 127) / 255 = 128.
      for (int c = 0; c < 3; ++c) d[c] = std::uint8_t((s[c] * a + d[c] * (255 - a) + 127) / 255);
    }
  }
}

// The frame at `t` scaled to r.w × r.h into rows of `stride` bytes from `dst`.
bool decoded_here(const AvApi& av, const std::string& path, double t, const Box& r,
                  std::uint8_t* dst, int stride) {
  std::string error;
  ReaderLease reader(av, path, error);
  // A negative time is clamped to 0.
  const AVFrame* f = reader.get() ? reader.get()->at(std::max(0.0, t), error) : nullptr;
  if (!f) {
    reader.discard();
    return false;
  }
  return frame_rgb_into(av, *f, reader.get()->turn(), r.w, r.h, dst, stride);
}

// The same from FFmpeg's command line, where its libraries cannot be loaded.
bool decoded_by_ffmpeg(const std::string& path, double t, const Box& r, std::uint8_t* dst,
                       int stride) {
  const Answer a = video_frame_by_ffmpeg(path, t, r.w, r.h);
  // The pixels start just after the 8-byte "\nENDHDR\n" marker and must be exactly w × h RGBA
  // pixels. Only the first three bytes of each pixel are copied, so alpha is dropped.
  const std::size_t end = a.bytes.find("\nENDHDR\n");
  if (a.failed() || end == std::string::npos) return false;
  const std::size_t start = end + 8;
  if (a.bytes.size() - start != std::size_t(r.w) * r.h * 4) return false;
  const auto* s = reinterpret_cast<const std::uint8_t*>(a.bytes.data() + start);
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x, s += 4)
      std::memcpy(dst + std::ptrdiff_t(y) * stride + x * 3, s, 3);
  return true;
}

}  // namespace

Answer cover_png(const Request& req) {
  const std::string* video = req.header("x-video");
  const std::string* time = req.header("x-time");
  const auto frame = whole_numbers<2>(req.header("x-frame"));
  const auto rect = whole_numbers<4>(req.header("x-rect"));
  const auto window = whole_numbers<4>(req.header("x-window"));
  if (!video || !time || !frame || !rect || !window || !req.body)
    return Answer::fail("封面参数不对");
  const auto [W, H] = *frame;
  const Box r{(*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]};
  const Box win{(*window)[0], (*window)[1], (*window)[2], (*window)[3]};
  double t = 0;
  // The whole header must parse as a finite number, so "1.5s" or "inf" is rejected.
  auto [tend, tec] = std::from_chars(time->data(), time->data() + time->size(), t);
  // The body must hold exactly win.w × win.h × 4 bytes; an empty window therefore takes an empty
  // body.
  if (W == 0 || H == 0 || !r.inside(W, H) || !win.inside(W, H) || tec != std::errc() ||
      tend != time->data() + time->size() || !std::isfinite(t) ||
      req.body->size() != std::size_t(win.w) * win.h * 4)
    return Answer::fail("封面参数不对");

  const std::string path = utf8_lossy(percent_decode(*video));
  std::vector<std::uint8_t> rgb(std::size_t(W) * H * 3, 0);
  // A zero-sized rect decodes no frame and leaves the canvas black.
  if (r.w > 0 && r.h > 0) {
    // at points to the rect's top-left pixel, and rows advance by the canvas stride of W × 3
    // bytes.
    std::uint8_t* at = rgb.data() + (std::size_t(r.y) * W + r.x) * 3;
    const AvApi* av = av_api();
    if (!(av ? decoded_here(*av, path, t, r, at, W * 3) : decoded_by_ffmpeg(path, t, r, at, W * 3)))
      return Answer::fail("读不了视频：" + path);
  }
  lay_over(rgb, W, win, *req.body);
  std::string png = encode_png_rgb(rgb.data(), W, H);
  if (png.empty()) return Answer::fail("PNG 编码失败");
  // The file is written only after encoding succeeds. A write failure returns its own answer
  // instead of the PNG.
  if (const std::string* out = req.header("x-out")) {
    Answer written = write_bytes(utf8_lossy(percent_decode(*out)), png);
    if (written.failed()) return written;
  }
  return Answer::binary(std::move(png));
}

}  // namespace kv::cmd
