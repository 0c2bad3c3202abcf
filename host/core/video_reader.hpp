// A video file kept open between cover frames: moving the cover's time forward decodes on from
// where the last frame was found instead of seeking back to the key frame and decoding it all
// again; moving it back, or far enough forward to pass a key frame, seeks.
#pragma once

#include <memory>
#include <string>

#include "av_lazy.hpp"
#include "video_frame.hpp"

namespace kv {

// How the file says its pictures are turned to be shown upright: the source pixel of an output
// pixel (x, y) is (y, x) when `swap`, each axis then read from its far end when flipped.
struct Turn {
  bool swap = false, flip_x = false, flip_y = false;
  bool none() const { return !swap && !flip_x && !flip_y; }
};

class VideoReader {
 public:
  // The file's best video stream, ready to decode; null with `error` set when it has none or
  // cannot be read.
  static std::unique_ptr<VideoReader> open(const AvApi& av, const std::string& path,
                                           std::string& error);
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  // The frame on show at `t` seconds: the last one starting at or before it; past the end, the
  // last frame; before the first, the first. Null when the file holds none, `error` set when
  // decoding failed. Valid until the next call.
  const AVFrame* at(double t, std::string& error);
  Turn turn() const { return turn_; }

 private:
  struct Source;
  enum class Step { Found, TooLate, Failed };
  VideoReader(const AvApi& av, std::string path);
  bool reopen(std::string& error);
  void reset_frames();
  bool seek(double t);
  bool worth_seeking(double target) const;
  Step advance(double target, bool from_start, std::string& error);
  int decode_next(std::string& error);
  double time_of(const AVFrame& f) const;

  const AvApi& av_;
  const std::string path_;
  std::unique_ptr<Source> src_;
  Turn turn_;
  AVFrame* cur_ = nullptr;   // the frame found last
  AVFrame* next_ = nullptr;  // the one after it, decoded to know where `cur_` ends
  bool has_cur_ = false, has_next_ = false, drained_ = false, at_start_ = true;
  double cur_t_ = 0, next_t_ = 0;
  std::int64_t read_dts_ = AV_NOPTS_VALUE;  // of the last packet of the stream read
};

}  // namespace kv
