// The frame the stage shows at a time, decoded by FFmpeg: the same pixels as FFmpeg's own command
// line gives for that frame, whatever the time falls on.
#include <gtest/gtest.h>

#include <thread>

#include "media_support.hpp"
#include "sandbox.hpp"
#include "video_frame.hpp"

using namespace kvtest;

namespace {

struct Picture {
  std::uint64_t w = 0, h = 0;
  std::string rgba;
};

// A PAM answer split into its size and pixels.
Picture parse(const std::string& pam) {
  bool bad = false;
  EXPECT_EQ(kv::pam_length(pam, bad), pam.size());
  const auto end = pam.find("\nENDHDR\n") + 8;
  Picture p;
  std::sscanf(pam.c_str(), "P7\nWIDTH %lu\nHEIGHT %lu", &p.w, &p.h);
  p.rgba = pam.substr(end);
  return p;
}

// Every frame of `video` as FFmpeg's command line decodes it, as RGBA.
std::vector<std::string> all_frames(const fs::path& video, std::size_t frame_bytes,
                                    const std::vector<std::string>& more = {}) {
  const fs::path raw = video.string() + ".rgba";
  std::vector<std::string> args = {"-i", video.string()};
  args.insert(args.end(), more.begin(), more.end());
  args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgba"});
  make_media(raw, args);
  const std::string bytes = read(raw);
  std::vector<std::string> frames;
  for (std::size_t at = 0; at + frame_bytes <= bytes.size(); at += frame_bytes)
    frames.push_back(bytes.substr(at, frame_bytes));
  return frames;
}

kv::Answer frame(const fs::path& video, double t, int w = 0, int h = 0) {
  return call("video_frame", {{"path", video.string()}, {"time", t}, {"width", w}, {"height", h}});
}

// Which of `frames` the answer is; -1 when none.
int which(const kv::Answer& a, const std::vector<std::string>& frames) {
  if (a.failed()) return -2;
  const std::string rgba = parse(a.bytes).rgba;
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (frames[i] == rgba) return static_cast<int>(i);
  return -1;
}

class VideoFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    // 25 frames a second for 2 s: frame n starts at n × 0.04 s and shows its number.
    make_media(video_, {"-f", "lavfi", "-i", "testsrc2=s=320x240:d=2:r=25", "-pix_fmt", "yuv420p",
                        "-g", "50"});
    frames_ = all_frames(video_, 320 * 240 * 4);
    ASSERT_EQ(frames_.size(), 50u);
  }
  Sandbox box_;
  fs::path video_ = box_.dir() / "v.mp4";
  std::vector<std::string> frames_;
};

// In the host's process (one reader kept open, so the times come in both directions), and from
// FFmpeg's command line where the libraries are missing.
TEST_F(VideoFrame, IsTheFrameOnShowAtTheTime) {
  const struct {
    double t;
    int frame;
  } cases[] = {
      {0, 0},     {1.0, 25},  {1.01, 25}, {1.039, 25}, {1.04, 26}, {0.02, 0},
      {1.96, 49}, {1.99, 49}, {3.5, 49},  {30, 49},    {-1, 0},
  };
  for (bool by_process : {false, true}) {
    for (const auto& c : cases) {
      kv::Answer a = by_process ? kv::cmd::video_frame_by_ffmpeg(video_.string(), c.t, 0, 0)
                                : frame(video_, c.t);
      ASSERT_FALSE(a.failed()) << c.t << ": " << a.error();
      EXPECT_EQ(which(a, frames_), c.frame) << "at " << c.t << (by_process ? " by ffmpeg" : "");
      const Picture p = parse(a.bytes);
      EXPECT_EQ(p.w, 320u);
      EXPECT_EQ(p.h, 240u);
    }
  }
}

// Moving the time on decodes on from the frame found last; moving it back, or past a key frame
// not yet read, seeks; a file rewritten since it was opened is opened again.
TEST_F(VideoFrame, KeepsTheFileOpenBetweenFrames) {
  const fs::path keyed = box_.dir() / "keyed.mp4";
  // A key frame every second.
  make_media(keyed, {"-f", "lavfi", "-i", "testsrc2=s=320x240:d=3:r=25", "-pix_fmt", "yuv420p",
                     "-g", "25"});
  const auto frames = all_frames(keyed, 320 * 240 * 4);
  ASSERT_EQ(frames.size(), 75u);
  const struct {
    double t;
    int frame;
    std::uint64_t opens, seeks;
  } moves[] = {
      {0.1, 2, 1, 0},
      {0.3, 7, 0, 0},
      {0.5, 12, 0, 0},
      {0.5, 12, 0, 0},
      {1.5, 37, 0, 1},  // the key frame at 1 s is not read yet: decoding from it
                        // skips the rest
      {1.6, 40, 0, 0},
      {0.2, 5, 0, 1},
      {9, 74, 0, 1},
      {9.5, 74, 0, 0},
      {0, 0, 0, 1},
  };
  for (const auto& m : moves) {
    const kv::VideoReaderCounts before = kv::video_reader_counts();
    EXPECT_EQ(which(frame(keyed, m.t), frames), m.frame) << m.t;
    const kv::VideoReaderCounts after = kv::video_reader_counts();
    EXPECT_EQ(after.opens - before.opens, m.opens) << m.t;
    EXPECT_EQ(after.seeks - before.seeks, m.seeks) << m.t;
  }
  // Rewritten in place with other pictures: the reader of the old file is not used.
  const fs::path other = box_.dir() / "other.mp4";
  make_media(other, {"-f", "lavfi", "-i", "testsrc=s=320x240:d=3:r=25", "-pix_fmt", "yuv420p"});
  const auto others = all_frames(other, 320 * 240 * 4);
  fs::rename(other, keyed);
  const kv::VideoReaderCounts before = kv::video_reader_counts();
  EXPECT_EQ(which(frame(keyed, 1.6), others), 40);
  EXPECT_EQ(kv::video_reader_counts().opens - before.opens, 1u);
}

// Only the files read last stay open: a decoder holds several frames, some MB each at 1080p.
TEST_F(VideoFrame, KeepsOnlyTheLastFilesOpen) {
  std::vector<fs::path> copies;
  for (int i = 0; i < 4; ++i) {
    copies.push_back(box_.dir() / ("copy" + std::to_string(i) + ".mp4"));
    fs::copy_file(video_, copies.back());
  }
  auto opens_for = [&](const fs::path& v) {
    const std::uint64_t before = kv::video_reader_counts().opens;
    EXPECT_EQ(which(frame(v, 0.5), frames_), 12) << v;
    return kv::video_reader_counts().opens - before;
  };
  for (const auto& c : copies) EXPECT_EQ(opens_for(c), 1u);
  EXPECT_EQ(opens_for(copies[3]), 0u);
  EXPECT_EQ(opens_for(copies[0]), 1u);  // closed to keep the last three
}

// Calls on one file at once each read their own frame.
TEST_F(VideoFrame, AnswersCallsAtOnce) {
  std::vector<std::thread> calls;
  std::vector<int> found(8, -3);
  for (int i = 0; i < 8; ++i)
    calls.emplace_back([&, i] { found[i] = which(frame(video_, 0.2 + i * 0.2), frames_); });
  for (auto& c : calls) c.join();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(found[i], 5 + i * 5) << i;
}

TEST_F(VideoFrame, IsScaledToTheSizeAskedAsFfmpegScalesIt) {
  const auto scaled = all_frames(video_, 160 * 90 * 4, {"-vf", "scale=160:90"});
  kv::Answer a = frame(video_, 1.01, 160, 90);
  EXPECT_EQ(which(a, scaled), 25);
  EXPECT_EQ(parse(a.bytes).w, 160u);
  EXPECT_EQ(err(frame(video_, 1, 160, 0)), "画面尺寸不对: 160×0");
  EXPECT_EQ(err(frame(video_, 1, -2, -2)), "画面尺寸不对: -2×-2");
}

// A phone video stored sideways with a rotation in its metadata is shown upright.
TEST_F(VideoFrame, IsTurnedAsTheFileSays) {
  const fs::path turned = box_.dir() / "turned.mp4";
  make_media(turned, {"-i", video_.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
  const auto upright = all_frames(turned, 240 * 320 * 4);
  ASSERT_EQ(upright.size(), 50u);
  ASSERT_NE(upright[25], frames_[25].substr(0, upright[25].size()));
  kv::Answer a = frame(turned, 1.0);
  EXPECT_EQ(which(a, upright), 25);
  EXPECT_EQ(parse(a.bytes).w, 240u);
  EXPECT_EQ(parse(a.bytes).h, 320u);
}

// One frame every 2 s: the one on show began long before the time asked.
TEST_F(VideoFrame, FindsTheFrameOnShowInASlowVideo) {
  const fs::path slow = box_.dir() / "slow.mp4";
  make_media(slow, {"-f", "lavfi", "-i", "testsrc2=s=320x240:d=12:r=0.5", "-pix_fmt", "yuv420p"});
  const auto frames = all_frames(slow, 320 * 240 * 4);
  ASSERT_EQ(frames.size(), 6u);
  for (auto [t, expected] : std::vector<std::pair<double, int>>{{5.9, 2}, {6, 3}, {11.5, 5}})
    EXPECT_EQ(which(frame(slow, t), frames), expected) << t;
}

TEST_F(VideoFrame, FailsForWhatHasNoPicture) {
  const fs::path wav = box_.dir() / "a.wav";
  write_wav(wav, std::vector<std::int16_t>(8000, 0), 8000);
  EXPECT_TRUE(err(frame(wav, 0)).starts_with("解码失败: ")) << err(frame(wav, 0));
  EXPECT_TRUE(err(frame(box_.dir() / "none.mp4", 0)).starts_with("解码失败: "));
  write(box_.dir() / "junk.mp4", std::string(5000, 'j'));
  EXPECT_TRUE(frame(box_.dir() / "junk.mp4", 0).failed());
}

// However the pictures arrive in pieces, the last whole one is kept and a stream that is not made
// of pictures is told apart.
TEST(LastPicture, KeepsTheLastWholePictureOfAStream) {
  auto pam = [](int w, int h, char fill) {
    return "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
           "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + std::string(w * h * 4, fill);
  };
  const std::string stream = pam(3, 2, 'a') + pam(3, 2, 'b') + pam(5, 1, 'c');
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{40}, stream.size()}) {
    kv::LastPicture last;
    for (std::size_t at = 0; at < stream.size(); at += piece) last.feed(stream.substr(at, piece));
    EXPECT_FALSE(last.bad());
    EXPECT_EQ(last.take(), pam(5, 1, 'c')) << piece;
  }
  kv::LastPicture cut;
  cut.feed(stream.substr(0, stream.size() - 1));
  EXPECT_EQ(cut.take(), pam(3, 2, 'b'));
  for (const std::string& junk :
       {std::string("P6\n3 2\n255\n"), std::string(2000, 'x'),
        std::string("P7\nWIDTH 0\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nENDHDR\n")}) {
    kv::LastPicture last;
    last.feed(junk);
    EXPECT_TRUE(last.bad()) << junk.substr(0, 10);
    EXPECT_EQ(last.take(), "");
  }
}

}  // namespace
