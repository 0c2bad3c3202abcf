// Waveforms decoded in segments side by side, against the one-piece decode of the same file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "media_support.hpp"
#include "sandbox.hpp"
#include "waveform.hpp"

using namespace kvtest;
using ::testing::StartsWith;

namespace {

// The same points, except at most one per join that is off by at most 1.
void expect_same_points(const kv::WaveformResult& split, const kv::WaveformResult& single,
                        const std::string& what) {
  // Each decode must succeed before points are compared, and a failure stops this check and prints
  // its error.
  ASSERT_FALSE(split.failure) << what << ": " << split.failure->error();
  ASSERT_FALSE(single.failure) << what << ": " << single.failure->error();
  ASSERT_EQ(split.points.size(), single.points.size()) << what;
  // Counts the points that differ; each join may leave one, so 4 segments allow at most 3.
  unsigned differing = 0;
  for (std::size_t i = 0; i < split.points.size(); ++i) {
    // Points are read as unsigned bytes, so values from 128 to 255 subtract correctly instead of
    // turning negative through a signed char.
    const int a = static_cast<unsigned char>(split.points[i]);
    const int b = static_cast<unsigned char>(single.points[i]);
    if (a == b) continue;
    ++differing;
    EXPECT_LE(std::abs(a - b), 1) << what << " point " << i;
  }
  // With one segment this allows no difference at all.
  EXPECT_LE(differing, split.segments - 1) << what;
}

kv::WaveformSplit every(double seconds) {
  // Only the segment length varies between tests; the other two fields stay 3 and 60 throughout.
  return {3, seconds, 60};
}

// Noise at 8000 Hz: exact sample values, never repeating.
std::vector<std::int16_t> noise(std::size_t samples) {
  // A fixed seed writes the same samples on every run, so the expected point and segment counts
  // hold.
  std::mt19937 gen(20);
  std::uniform_int_distribution<int> d(-12000, 12000);
  std::vector<std::int16_t> s(samples);
  for (auto& v : s) v = static_cast<std::int16_t>(d(gen));
  return s;
}

}  // namespace

TEST(WaveformSplit, SegmentsGiveTheSinglePointsForMp3AacAndWavOfOddLengths) {
  Sandbox sb;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::size_t segments;
  } cases[] = {
      {"a.mp3",
       {"-f", "lavfi", "-i", "anoisesrc=d=23.457:r=44100:a=0.3:c=pink:seed=11", "-ac", "2", "-c:a",
        "libmp3lame", "-b:a", "96k"},
       4},
      {"b.m4a",
       {"-f", "lavfi", "-i", "anoisesrc=d=31.003:r=48000:a=0.3:seed=12", "-c:a", "aac"},
       5},
      {"c.wav",
       {"-f", "lavfi", "-i", "anoisesrc=d=27.0049:r=22050:a=0.4:c=brown:seed=13", "-ac", "2"},
       4},
  };
  // No length is a multiple of 7 s, so each last segment is short: 23.457 s gives 4 segments,
  // 31.003 s gives 5 and 27.0049 s gives 4.
  for (const auto& c : cases) {
    const fs::path file = sb.dir() / c.name;
    make_media(file, c.args);
    const kv::WaveformResult split = kv::waveform_points(file.string(), every(7));
    expect_same_points(split, kv::waveform_single(file.string()), c.name);
    // The count matches only if no join was rejected and merged back.
    EXPECT_EQ(split.segments, c.segments) << c.name << ": every join held";
  }
}

TEST(WaveformSplit, AJoinInSilenceCannotBeCheckedSoTheFileIsDecodedInOnePiece) {
  Sandbox sb;
  const fs::path file = sb.dir() / "quiet.mp3";
  make_media(file, {"-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono:d=21.5", "-c:a", "libmp3lame"});
  const kv::WaveformResult split = kv::waveform_points(file.string(), every(7));
  expect_same_points(split, kv::waveform_single(file.string()), "silence");
  // A rejected join leaves one segment, and the points must still match the single decode exactly.
  EXPECT_EQ(split.segments, 1u);
}

TEST(WaveformSplit, ASegmentStartingInTheLastTenMillisecondsAddsNothing) {
  Sandbox sb;
  const fs::path file = sb.dir() / "edge.wav";
  write_wav(file, noise(240040), 8000);  // 30.005 s: segments start at 0, 10, 20 and 30 s
  const kv::WaveformResult split = kv::waveform_points(file.string(), every(10));
  expect_same_points(split, kv::waveform_single(file.string()), "edge");
  // The length is 30.005 s, and the split must give the single decode's point count.
  EXPECT_EQ(split.points.size(), 3001u);
  EXPECT_EQ(split.segments, 3u) << "the third decoder met the end of the sound";
}

TEST(WaveformSplit, AnEmptyFileFailsAsTheSingleDecodeDoes) {
  Sandbox sb;
  const fs::path file = sb.dir() / "empty.mp3";
  write(file, "");
  // Even with 1 s segments, the empty file fails before any segment adds points.
  const kv::WaveformResult split = kv::waveform_points(file.string(), every(1));
  ASSERT_TRUE(split.failure);
  EXPECT_THAT(split.failure->error(), StartsWith("算波形失败: "));
  EXPECT_TRUE(split.points.empty());
}
