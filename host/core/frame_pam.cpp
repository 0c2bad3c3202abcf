#include "frame_pam.hpp"

#include <cstring>
#include <memory>
#include <utility>

namespace kv {

namespace {

struct FrameFree {
  const AvApi* av;
  void operator()(AVFrame* f) const { av->av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

struct SwsFree {
  const AvApi* av;
  void operator()(SwsContext* s) const { av->sws_freeContext(s); }
};

FramePtr new_frame(const AvApi& av, int format, int w, int h) {
  FramePtr f(av.av_frame_alloc(), FrameFree{&av});
  if (!f) return f;
  f->format = format;
  f->width = w;
  f->height = h;
  if (av.av_frame_get_buffer(f.get(), 0) < 0) f.reset();
  return f;
}

// One plane turned: every output row gathers its pixels along a row or a column of the source.
template <class Px>
void turn_plane(const std::uint8_t* src, int src_ls, int w, int h, std::uint8_t* dst, int dst_ls,
                Turn t) {
  const int ow = t.swap ? h : w, oh = t.swap ? w : h;
  const std::ptrdiff_t px = sizeof(Px);
  for (int y = 0; y < oh; ++y) {
    const std::uint8_t* s;
    std::ptrdiff_t step;
    if (t.swap) {
      s = src + std::ptrdiff_t(t.flip_x ? w - 1 - y : y) * px;
      step = t.flip_y ? -std::ptrdiff_t(src_ls) : src_ls;
      if (t.flip_y) s += std::ptrdiff_t(h - 1) * src_ls;
    } else {
      s = src + std::ptrdiff_t(t.flip_y ? h - 1 - y : y) * src_ls;
      step = t.flip_x ? -px : px;
      if (t.flip_x) s += std::ptrdiff_t(w - 1) * px;
    }
    auto* d = reinterpret_cast<Px*>(dst + std::ptrdiff_t(y) * dst_ls);
    for (int x = 0; x < ow; ++x, s += step) std::memcpy(d + x, s, sizeof(Px));
  }
}

// The frame turned upright, in its own pixel format; null for a format whose planes cannot be
// turned one by one (chroma halved in one direction only, packed pixels other than RGBA).
FramePtr turned(const AvApi& av, const AVFrame& in, Turn t) {
  const AVPixFmtDescriptor* d = av.av_pix_fmt_desc_get(AVPixelFormat(in.format));
  const bool planar = d && (d->flags & AV_PIX_FMT_FLAG_PLANAR) && !(d->flags & AV_PIX_FMT_FLAG_PAL);
  if (in.format == AV_PIX_FMT_RGBA) {
    FramePtr out =
        new_frame(av, in.format, t.swap ? in.height : in.width, t.swap ? in.width : in.height);
    if (out)
      turn_plane<std::uint32_t>(in.data[0], in.linesize[0], in.width, in.height, out->data[0],
                                out->linesize[0], t);
    return out;
  }
  if (!planar || (t.swap && d->log2_chroma_w != d->log2_chroma_h))
    return FramePtr(nullptr, FrameFree{&av});
  FramePtr out =
      new_frame(av, in.format, t.swap ? in.height : in.width, t.swap ? in.width : in.height);
  if (!out) return out;
  const bool rgb = d->flags & AV_PIX_FMT_FLAG_RGB;
  for (int c = 0; c < d->nb_components; ++c) {
    const int p = d->comp[c].plane;
    const bool chroma = !rgb && (p == 1 || p == 2);
    const int w = chroma ? AV_CEIL_RSHIFT(in.width, d->log2_chroma_w) : in.width;
    const int h = chroma ? AV_CEIL_RSHIFT(in.height, d->log2_chroma_h) : in.height;
    if (d->comp[c].step == 1)
      turn_plane<std::uint8_t>(in.data[p], in.linesize[p], w, h, out->data[p], out->linesize[p], t);
    else
      turn_plane<std::uint16_t>(in.data[p], in.linesize[p], w, h, out->data[p], out->linesize[p],
                                t);
  }
  return out;
}

// A scaler set up as FFmpeg's `scale` filter sets up its own, so that the pixels are the same:
// bicubic (the command line's default), MPEG-2's chroma siting for 4:2:0, and the frame's own
// colour matrix and range.
std::unique_ptr<SwsContext, SwsFree> scaler(const AvApi& av, const AVFrame& in, int w, int h,
                                            AVPixelFormat format) {
  std::unique_ptr<SwsContext, SwsFree> s(av.sws_alloc_context(), SwsFree{&av});
  if (!s) return s;
  SwsContext* c = s.get();
  av.av_opt_set_int(c, "sws_flags", SWS_BICUBIC, 0);
  av.av_opt_set_int(c, "srcw", in.width, 0);
  av.av_opt_set_int(c, "srch", in.height, 0);
  av.av_opt_set_int(c, "src_format", in.format, 0);
  av.av_opt_set_int(c, "dstw", w, 0);
  av.av_opt_set_int(c, "dsth", h, 0);
  av.av_opt_set_int(c, "dst_format", format, 0);
  if (in.format == AV_PIX_FMT_YUV420P) av.av_opt_set_int(c, "src_v_chr_pos", 128, 0);
  if (av.sws_init_context(c, nullptr, nullptr) < 0) return {nullptr, SwsFree{&av}};
  int* inv = nullptr;
  int* table = nullptr;
  int in_full = 0, out_full = 0, brightness = 0, contrast = 0, saturation = 0;
  av.sws_getColorspaceDetails(c, &inv, &in_full, &table, &out_full, &brightness, &contrast,
                              &saturation);
  int space = in.colorspace;
  if (space < 1 || space > 10 || space == 8) space = AVCOL_SPC_BT470BG;
  const int* coefficients = av.sws_getCoefficients(space);
  if (in.color_range != AVCOL_RANGE_UNSPECIFIED) in_full = in.color_range == AVCOL_RANGE_JPEG;
  av.sws_setColorspaceDetails(c, coefficients, in_full, coefficients, out_full, brightness,
                              contrast, saturation);
  return s;
}

std::string pam_header(int w, int h) {
  return "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
         "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
}

// The frame (or what FFmpeg's scaler can read) scaled to w × h in RGBA.
FramePtr rgba(const AvApi& av, const AVFrame& in, int w, int h) {
  auto sws = scaler(av, in, w, h, AV_PIX_FMT_RGBA);
  FramePtr out = new_frame(av, AV_PIX_FMT_RGBA, w, h);
  if (!sws || !out ||
      av.sws_scale(sws.get(), in.data, in.linesize, 0, in.height, out->data, out->linesize) != h)
    out.reset();
  return out;
}

// The frame turned upright: `frame` itself when it needs no turn; null when it cannot be turned.
const AVFrame* upright(const AvApi& av, const AVFrame& frame, Turn turn, FramePtr& holder) {
  if (turn.none()) return &frame;
  holder = turned(av, frame, turn);
  // A format not turned plane by plane is converted first and turned as RGBA.
  if (!holder)
    if (FramePtr whole = rgba(av, frame, frame.width, frame.height))
      holder = turned(av, *whole, turn);
  return holder.get();
}

}  // namespace

std::string frame_pam(const AvApi& av, const AVFrame& frame, Turn turn, std::int32_t width,
                      std::int32_t height, std::string& error) {
  error = "画面转换失败";
  FramePtr holder(nullptr, FrameFree{&av});
  const AVFrame* in = upright(av, frame, turn, holder);
  if (!in) return {};
  const int w = width > 0 ? width : in->width, h = height > 0 ? height : in->height;
  FramePtr out = rgba(av, *in, w, h);
  if (!out) return {};
  error.clear();
  std::string pam = pam_header(w, h);
  const std::size_t header = pam.size(), row = std::size_t(w) * 4;
  pam.resize(header + row * h);
  for (int y = 0; y < h; ++y)
    std::memcpy(pam.data() + header + row * y, out->data[0] + std::ptrdiff_t(y) * out->linesize[0],
                row);
  return pam;
}

bool frame_rgb_into(const AvApi& av, const AVFrame& frame, Turn turn, int width, int height,
                    std::uint8_t* dst, int stride) {
  FramePtr holder(nullptr, FrameFree{&av});
  const AVFrame* in = upright(av, frame, turn, holder);
  if (!in || width <= 0 || height <= 0) return false;
  auto sws = scaler(av, *in, width, height, AV_PIX_FMT_RGB24);
  std::uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
  const int strides[4] = {stride, 0, 0, 0};
  return sws &&
         av.sws_scale(sws.get(), in->data, in->linesize, 0, in->height, planes, strides) == height;
}

}  // namespace kv
