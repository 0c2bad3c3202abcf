#include "video_reader.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace kv {

namespace {

// A frame starting exactly at the time asked counts as on show: rounding must not drop it.
constexpr double kEdge = 1e-4;
// A seek lands on the key frame at or before the time asked, so a time just past a frame's start
// finds it; when the demuxer lands later than that, this much earlier is tried before decoding
// from the start.
constexpr double kEarlier = 5.0;
// Without an index of key frames, a forward move further than this seeks rather than decodes on.
constexpr double kFarForward = 3.0;

// Decoding threads per reader: each holds frames of its own (some MB each at 1080p), so they are
// not one per core on a machine with many.
const int kThreads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));

std::atomic<std::uint64_t> opens{0}, seeks{0}, frames{0};

// How FFmpeg's command line turns a picture to show it upright, from the display matrix.
Turn turn_of(const AvApi& av, const AVStream& st) {
  const auto* m = reinterpret_cast<const std::int32_t*>(
      av.av_stream_get_side_data(&st, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
  if (!m) return {};
  double theta = -std::round(av.av_display_rotation_get(m));
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  if (std::fabs(theta - 90) < 1)
    return m[3] > 0 ? Turn{true, false, false} : Turn{true, false, true};
  if (std::fabs(theta - 180) < 1) return {false, m[0] < 0, m[4] < 0};
  if (std::fabs(theta - 270) < 1)
    return m[3] < 0 ? Turn{true, true, true} : Turn{true, true, false};
  if (std::fabs(theta) < 1) return {false, false, m[4] < 0};
  return {};
}

}  // namespace

VideoReaderCounts video_reader_counts() {
  return {opens.load(), seeks.load(), frames.load()};
}

// The demuxer and decoder of one opening of the file.
struct VideoReader::Source {
  const AvApi& av;
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = nullptr;
  AVStream* st = nullptr;
  double start = 0;  // the file's start, from which times count
  ~Source() {
    av.av_packet_free(&pkt);
    av.avcodec_free_context(&dec);
    av.avformat_close_input(&fmt);
  }
};

VideoReader::VideoReader(const AvApi& av, std::string path) : av_(av), path_(std::move(path)) {}

std::unique_ptr<VideoReader> VideoReader::open(const AvApi& av, const std::string& path,
                                               std::string& error) {
  std::unique_ptr<VideoReader> r(new VideoReader(av, path));
  r->cur_ = av.av_frame_alloc();
  r->next_ = av.av_frame_alloc();
  if (!r->cur_ || !r->next_ || !r->reopen(error)) return nullptr;
  r->turn_ = turn_of(av, *r->src_->st);
  return r;
}

VideoReader::~VideoReader() {
  src_.reset();
  av_.av_frame_free(&cur_);
  av_.av_frame_free(&next_);
}

bool VideoReader::reopen(std::string& error) {
  src_.reset();
  reset_frames();
  at_start_ = true;
  auto s = std::make_unique<Source>(Source{av_});
  auto fail = [&](int code) {
    error = path_ + ": " + av_error_text(av_, code);
    return false;
  };
  int r = av_.avformat_open_input(&s->fmt, path_.c_str(), nullptr, nullptr);
  if (r < 0) return fail(r);
  if ((r = av_.avformat_find_stream_info(s->fmt, nullptr)) < 0) return fail(r);
  const AVCodec* codec = nullptr;
  const int index = av_.av_find_best_stream(s->fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (index < 0) return fail(index);
  if (!codec) return fail(AVERROR_DECODER_NOT_FOUND);
  s->st = s->fmt->streams[index];
  s->dec = av_.avcodec_alloc_context3(codec);
  s->pkt = av_.av_packet_alloc();
  if (!s->dec || !s->pkt) return fail(AVERROR(ENOMEM));
  if ((r = av_.avcodec_parameters_to_context(s->dec, s->st->codecpar)) < 0) return fail(r);
  s->dec->thread_count = kThreads;
  if ((r = av_.avcodec_open2(s->dec, codec, nullptr)) < 0) return fail(r);
  if (s->fmt->start_time != AV_NOPTS_VALUE) s->start = s->fmt->start_time / double(AV_TIME_BASE);
  src_ = std::move(s);
  ++opens;
  return true;
}

void VideoReader::reset_frames() {
  has_cur_ = has_next_ = drained_ = false;
  read_dts_ = AV_NOPTS_VALUE;
}

double VideoReader::time_of(const AVFrame& f) const {
  std::int64_t ts = f.best_effort_timestamp;
  if (ts == AV_NOPTS_VALUE) ts = f.pts;
  // A frame without a time follows the one before it.
  if (ts == AV_NOPTS_VALUE) return has_cur_ ? cur_t_ : 0;
  return ts * av_q2d(src_->st->time_base) - src_->start;
}

bool VideoReader::seek(double t) {
  const double tb = av_q2d(src_->st->time_base);
  const auto ts = static_cast<std::int64_t>(std::floor((t + src_->start) / tb));
  ++seeks;
  if (av_.av_seek_frame(src_->fmt, src_->st->index, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
  av_.avcodec_flush_buffers(src_->dec);
  reset_frames();
  at_start_ = false;
  return true;
}

bool VideoReader::worth_seeking(double target) const {
  const double tb = av_q2d(src_->st->time_base);
  const auto ts = static_cast<std::int64_t>(std::floor((target + src_->start) / tb));
  AVStream* st = src_->st;
  const AVIndexEntry* key =
      av_.avformat_index_get_entry_from_timestamp(st, ts, AVSEEK_FLAG_BACKWARD);
  if (!key) return has_cur_ && target - cur_t_ > kFarForward;
  // Decoding from a key frame not yet read skips everything before it; nothing read yet, from
  // any key frame but the first.
  if (read_dts_ != AV_NOPTS_VALUE) return key->timestamp > read_dts_;
  const AVIndexEntry* first = av_.avformat_index_get_entry_from_timestamp(st, INT64_MIN, 0);
  return first && key->timestamp > first->timestamp;
}

// The next frame of the stream into `next_`: 0, AVERROR_EOF at the end, or another error.
int VideoReader::decode_next(std::string& error) {
  Source& s = *src_;
  for (;;) {
    int r = av_.avcodec_receive_frame(s.dec, next_);
    if (r == 0) {
      ++frames;
      return 0;
    }
    if (r == AVERROR_EOF) return r;
    if (r != AVERROR(EAGAIN)) {
      error = path_ + ": " + av_error_text(av_, r);
      return r;
    }
    if (drained_) return AVERROR_EOF;
    r = av_.av_read_frame(s.fmt, s.pkt);
    if (r < 0) {
      // The end, or a read error: the decoder gives what it holds, as FFmpeg's command line does.
      drained_ = true;
      av_.avcodec_send_packet(s.dec, nullptr);
      continue;
    }
    if (s.pkt->stream_index == s.st->index) {
      if (s.pkt->dts != AV_NOPTS_VALUE) read_dts_ = s.pkt->dts;
      // A damaged packet is skipped: the frames after it may still decode.
      av_.avcodec_send_packet(s.dec, s.pkt);
    }
    av_.av_packet_unref(s.pkt);
  }
}

VideoReader::Step VideoReader::advance(double target, bool from_start, std::string& error) {
  for (;;) {
    if (!has_next_) {
      const int r = decode_next(error);
      if (r != 0 && r != AVERROR_EOF) return Step::Failed;
      if (r == 0) {
        has_next_ = true;
        next_t_ = time_of(*next_);
      }
    }
    if (!has_next_) return has_cur_ ? Step::Found : Step::TooLate;
    // The first frame decoded after a seek that starts too late cannot be the one on show,
    // unless it is the file's first.
    if (next_t_ > target && (has_cur_ || !from_start))
      return has_cur_ ? Step::Found : Step::TooLate;
    std::swap(cur_, next_);
    cur_t_ = next_t_;
    has_cur_ = true;
    has_next_ = false;
    av_.av_frame_unref(next_);
  }
}

const AVFrame* VideoReader::at(double t, std::string& error) {
  const double target = t + kEdge;
  bool placed = !(has_cur_ && cur_t_ > target) && !worth_seeking(target);
  // Where a seek lands is up to the demuxer: when its first frame is past the time, a seek a
  // while earlier, then the file's start.
  const double seeks_to[] = {t, t - 1, t - kEarlier};
  std::size_t tried = 0;
  for (;;) {
    if (!placed) {
      const bool seekable = tried < std::size(seeks_to) && (tried == 0 || seeks_to[tried - 1] > 0);
      if (!(seekable && seek(seeks_to[tried++]))) {
        tried = std::size(seeks_to);
        if (!reopen(error)) return nullptr;
      }
      placed = true;
    }
    switch (advance(target, at_start_, error)) {
      case Step::Found:
        return cur_;
      case Step::Failed:
        return nullptr;
      case Step::TooLate:
        if (at_start_) return nullptr;  // nothing decodes from the start: no picture at all
        placed = false;
    }
  }
}

}  // namespace kv
