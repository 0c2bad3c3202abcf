// Waveform files, PCM blocks and MD5 digests, on fixtures made by FFmpeg at test time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>

#include "decode_pcm.hpp"
#include "media_support.hpp"
#include "sandbox.hpp"
#include "waveform.hpp"

using namespace kvtest;
using ::testing::StartsWith;

namespace {

// Packs each sample little-endian, low byte first: -300 is 0xFED4 as 16 bits, so it becomes the
// bytes 0xD4 then 0xFE, the PCM layout the waveform code reads.
std::string sample_bytes(const std::vector<std::int16_t>& samples) {
  std::string b;
  for (std::int16_t s : samples) {
    b.push_back(static_cast<char>(s & 0xff));
    b.push_back(static_cast<char>((s >> 8) & 0xff));
  }
  return b;
}

// Copies into unsigned bytes so that a point of 255 compares equal to 255 rather than to a
// negative char.
std::vector<std::uint8_t> points_of(const std::string& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Windows of 80 samples at 8000 Hz whose peaks are known, and a short last window.
std::vector<std::int16_t> known_windows() {
  // Each 80-sample window puts its peak at sample 40 and peak/3 everywhere else, so the peak alone
  // decides the window's point; at 8000 Hz one window is 10 ms.
  std::vector<std::int16_t> s;
  auto window = [&](std::int16_t peak, int len = 80) {
    for (int i = 0; i < len; ++i)
      s.push_back(i == len / 2 ? peak : static_cast<std::int16_t>(peak / 3));
  };
  window(0);
  window(-32768);
  window(16384);
  window(32767);
  window(-300);
  window(1);
  // Ten samples are an eighth of a window, yet they must still produce their own point, the
  // seventh.
  window(1000, 10);
  return s;
}
// Each value equals floor(|peak| × 255 / 32768) for its window: -32768 gives 255, 32767 gives 254,
// 16384 gives 127, -300 gives 2, 1 gives 0 and 1000 gives 7, so the sign of the peak is ignored.
const std::vector<std::uint8_t> kKnownPoints = {0, 255, 127, 254, 2, 0, 7};

// Reads the answer's bytes as native floats through memcpy; a trailing part shorter than 4 bytes
// is dropped by the division.
std::vector<float> floats(const std::string& bytes) {
  std::vector<float> f(bytes.size() / 4);
  std::memcpy(f.data(), bytes.data(), f.size() * 4);
  return f;
}

// Success answers a null value, and the points exist only in the file at out.
kv::Answer waveform(const fs::path& in, const fs::path& out) {
  return call("waveform", {{"path", in.string()}, {"out", out.string()}});
}

kv::Answer decode(const fs::path& in, double start, double duration) {
  return call("decode_pcm", {{"path", in.string()}, {"start", start}, {"duration", duration}});
}

// Runs `body` with the working folder set to `dir`, for paths given relative to it.
template <class F>
void inside(const fs::path& dir, F body) {
  // Saves the current folder so that it can be put back once body returns, leaving later tests'
  // relative paths unaffected.
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  body();
  fs::current_path(before);
}

}  // namespace

// Step 1 splits every sample over two feeds, 3 splits samples at alternate boundaries, 79 and 161
// bytes end mid-window (a window is 160 bytes) and the last step feeds everything at once; all
// must give the same points, so WaveformPoints has to carry partial samples and windows between
// feed calls.
TEST(WaveformPoints, SameOutputHoweverTheStreamIsCut) {
  const std::string bytes = sample_bytes(known_windows());
  for (std::size_t step :
       {std::size_t{1}, std::size_t{3}, std::size_t{79}, std::size_t{161}, bytes.size()}) {
    kv::WaveformPoints w;
    for (std::size_t i = 0; i < bytes.size(); i += step)
      w.feed(std::string_view(bytes).substr(i, step));
    EXPECT_EQ(points_of(w.finish()), kKnownPoints) << "step " << step;
  }
  kv::WaveformPoints odd;
  // 160 bytes of -32768 followed by one extra byte: that byte must be dropped, not paired into a
  // sample or counted as a second window.
  odd.feed(sample_bytes(std::vector<std::int16_t>(80, -32768)) + "\x7f");
  EXPECT_EQ(points_of(odd.finish()), std::vector<std::uint8_t>{255})
      << "a lone last byte is no sample";
}

TEST(Waveform, PointValuesFollowThePeakOfEachTenMilliseconds) {
  Sandbox sb;
  const fs::path wav = sb.dir() / "known.wav";
  // The 8000 Hz rate makes each 80-sample window exactly 10 ms, so the file must give the same
  // points as the stream test.
  write_wav(wav, known_windows(), 8000);
  const fs::path out = sb.dir() / "known.bin";
  kv::Answer a = waveform(wav, out);
  ASSERT_FALSE(a.failed()) << a.error();
  EXPECT_TRUE(a.value.is_null());
  EXPECT_EQ(points_of(read(out)), kKnownPoints);
}

TEST(Waveform, HasOnePointPerTenMillisecondsOfSound) {
  Sandbox sb;
  struct Case {
    const char* source;
    std::size_t points;
  } cases[] = {{"sine=f=440:r=44100:d=60", 6000}, {"sine=f=440:r=44100:d=0.005", 1}};
  for (const auto& c : cases) {
    const fs::path wav = sb.dir() / "in.wav", out = sb.dir() / "out.bin";
    make_media(wav, {"-f", "lavfi", "-i", c.source, "-ac", "2"});
    kv::Answer a = waveform(wav, out);
    ASSERT_FALSE(a.failed()) << a.error();
    const std::string points = read(out);
    EXPECT_NEAR(static_cast<double>(points.size()), static_cast<double>(c.points), 1.0) << c.source;
  }
}

TEST(Waveform, AVideoWithoutSoundFailsAndLeavesTheOldFile) {
  Sandbox sb;
  const fs::path video = sb.dir() / "silent.mp4", out = sb.dir() / "w.bin";
  // The clip holds only a video stream, so there is no sound to take points from.
  make_media(video, {"-f", "lavfi", "-i", "testsrc=s=64x48:d=0.2", "-c:v", "mpeg4"});
  // An earlier output file must survive the failure unchanged.
  write(out, "earlier");
  kv::Answer a = waveform(video, out);
  ASSERT_TRUE(a.failed());
  EXPECT_THAT(a.error(), StartsWith("算波形失败: "));
  EXPECT_GT(a.error().size(), std::strlen("算波形失败: ")) << "FFmpeg's explanation follows";
  EXPECT_EQ(read(out), "earlier");

  // With no earlier file, a failure must not create one either.
  kv::Answer none = waveform(video, sb.dir() / "new.bin");
  ASSERT_TRUE(none.failed());
  EXPECT_FALSE(fs::exists(sb.dir() / "new.bin"));
}

TEST(Waveform, CreatesTheOutputFolderAndReportsAnUnwritableOne) {
  Sandbox sb;
  const fs::path wav = sb.dir() / "a.wav";
  make_media(wav, {"-f", "lavfi", "-i", "sine=d=0.5"});
  // Neither draft nor draft/waveform exists yet, so the command must create both; 0.5 s gives 50
  // points.
  const fs::path out = sb.dir() / "draft" / "waveform" / "m1.bin";
  kv::Answer a = waveform(wav, out);
  ASSERT_FALSE(a.failed()) << a.error();
  EXPECT_EQ(read(out).size(), 50u);

  write(sb.dir() / "blocker", "a file where a folder should be");
  // "blocker" is a regular file, so a folder cannot be made under it; this error is the bare
  // system reason, with no path in front.
  kv::Answer b = waveform(wav, sb.dir() / "blocker" / "m1.bin");
  ASSERT_TRUE(b.failed());
  EXPECT_EQ(b.error(), "Not a directory");

  const fs::path folder = sb.dir() / "draft" / "waveform";
  // An output path naming an existing folder fails with the path, a colon and the reason.
  kv::Answer c = waveform(wav, folder);
  ASSERT_TRUE(c.failed());
  EXPECT_EQ(c.error(), folder.string() + ": Is a directory");
}

TEST(DecodePcm, TenSecondsOfAnyFileAreTenSecondsOfStereo48k) {
  Sandbox sb;
  const fs::path wav = sb.dir() / "mono22k.wav";
  make_media(wav, {"-f", "lavfi", "-i", "sine=f=300:r=22050:d=12"});
  // 10 s at 48000 frames per second, two channels of 4-byte floats, is 10 × 48000 × 2 × 4 =
  // 3,840,000 bytes, whatever the 22050 Hz mono source.
  kv::Answer a = decode(wav, 0, 10);
  ASSERT_FALSE(a.failed()) << a.error();
  ASSERT_EQ(a.type, kv::Answer::Type::Binary);
  ASSERT_EQ(a.bytes.size(), 3840000u);
  const auto f = floats(a.bytes);
  // Samples are interleaved, so f[2i] and f[2i+1] are the two channels of frame i.
  for (std::size_t i = 1000; i < 1100; ++i)
    EXPECT_EQ(f[2 * i], f[2 * i + 1]) << "mono goes to both channels";

  // The file is 12 s long; a start at 20 s lies past its end and answers an empty binary rather
  // than an error.
  kv::Answer past = decode(wav, 20, 5);
  ASSERT_FALSE(past.failed()) << past.error();
  EXPECT_EQ(past.type, kv::Answer::Type::Binary);
  EXPECT_TRUE(past.bytes.empty());
}

TEST(DecodePcm, NeighbouringChunksMeetOnTheSameSamples) {
  Sandbox sb;
  const fs::path wav = sb.dir() / "sweep.wav";
  // The frequency of the sweep keeps changing, so a shift between the chunks would show up as a
  // difference.
  make_media(wav, {"-f", "lavfi", "-i", "aevalsrc=sin(2*PI*(200+5*t)*t):s=22050:d=72", "-ac", "1"});
  // The chunks cover 50 to 60.5 s and 60 to 70.5 s, so they share the half second from 60 s.
  const auto a = floats(decode(wav, 50, 10.5).bytes);
  const auto b = floats(decode(wav, 60, 10.5).bytes);
  // 10.5 s × 48000 frames × 2 channels is 1,008,000 floats per chunk.
  ASSERT_EQ(a.size(), 10.5 * 48000 * 2);
  ASSERT_EQ(b.size(), 10.5 * 48000 * 2);
  // Where the chunks overlap (60 s to 60.5 s) they hold the same sound, shifted by at most 2
  // samples.
  double best = 1e9;
  for (int lag = -2; lag <= 2; ++lag) {
    double worst = 0;
    for (int i = 64; i < 24000 - 2; ++i)
      worst = std::max<double>(worst, std::fabs(a[2 * (480000 + i + lag)] - b[2 * i]));
    // The best lag is kept, so the check passes if any shift from −2 to +2 lines the chunks up.
    best = std::min(best, worst);
  }
  EXPECT_LT(best, 1e-3);
}

TEST(DecodePcm, FailureCarriesFfmpegsText) {
  Sandbox sb;
  const fs::path missing = sb.dir() / "missing.wav";
  kv::Answer a = decode(missing, 0, 1);
  ASSERT_TRUE(a.failed());
  // Unlike the other commands' errors, this text keeps FFmpeg's trailing line feed.
  EXPECT_EQ(a.error(), "解码失败: " + missing.string() + ": No such file or directory\n");
}

TEST(DecodePcm, SecondsGoToFfmpegWithSixDecimals) {
  const std::pair<double, const char*> cases[] = {{9.5, "9.500000"},
                                                  {0, "0.000000"},
                                                  {1800, "1800.000000"},
                                                  {1.0 / 3, "0.333333"},
                                                  {10.5, "10.500000"}};
  // Values get exactly six digits after the point, so 1/3 is cut to 0.333333 and whole numbers
  // gain .000000.
  for (const auto& [v, text] : cases) EXPECT_EQ(kv::six_decimals(v), text);
}

TEST(FileMd5, DigestsMatchMd5sum) {
  Sandbox sb;
  const fs::path empty = sb.dir() / "empty";
  write(empty, "");
  EXPECT_EQ(call("file_md5", {{"path", empty.string()}}).value, "d41d8cd98f00b204e9800998ecf8427e");

  // 100 MB, not a whole number of read buffers, with data across buffer boundaries; the rest is
  // left sparse so that it is quick to make.
  const fs::path big = sb.dir() / "big.bin";
  {
    std::FILE* f = std::fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // A fixed seed makes the random block, and so the digest, the same on every run.
    std::mt19937 rng(7);
    std::string block(3 << 20, '\0');
    for (auto& c : block) c = static_cast<char>(rng());
    // The 3 MiB block goes at 0, at 5 bytes before 1 MiB so that it straddles that boundary, at 47
    // MiB, and so that it ends exactly at 100,000,000; the gaps between read as zeros.
    for (long at : {0L, (1L << 20) - 5, 47L << 20, 100'000'000L - (3L << 20)}) {
      std::fseek(f, at, SEEK_SET);
      std::fwrite(block.data(), 1, block.size(), f);
    }
    std::fclose(f);
    // Extends the file by 12345 zero bytes past the last block.
    fs::resize_file(big, 100'000'000 + 12345);
  }
  Ran sum = run("/usr/bin/md5sum", {big.string()});
  kv::Answer a = call("file_md5", {{"path", big.string()}});
  ASSERT_FALSE(a.failed()) << a.error();
  // md5sum prints the 32 hex digits first and then the file name, so only the digits are compared.
  EXPECT_EQ(a.value.get<std::string>(), sum.out.substr(0, 32));
}

TEST(FileMd5, FailuresNameThePath) {
  Sandbox sb;
  const std::pair<fs::path, const char*> cases[] = {
      {sb.dir() / "missing", "No such file or directory"},
      {sb.dir(), "Is a directory"},
  };
  for (const auto& [p, reason] : cases) {
    kv::Answer a = call("file_md5", {{"path", p.string()}});
    ASSERT_TRUE(a.failed());
    // These errors are the path, a colon and the system's reason, with no prefix.
    EXPECT_EQ(a.error(), p.string() + ": " + reason);
  }
}

TEST(MediaPaths, AwkwardNamesAreReadAsFileNames) {
  Sandbox sb;
  // The folder name holds a space and both kinds of quote, so any path through it must reach the
  // tools unsplit and unaltered.
  const fs::path dir = sb.dir() / "媒体 'q' \"dq\"";
  fs::create_directories(dir);
  // Absolute paths cannot start with "-"; relative ones can, or look like "protocol:…".
  const std::string absolute = "it's \"quoted\" 中文 -x.wav";
  // Run from inside the folder, these names could be taken by FFmpeg as options, as its name for
  // standard input, or as a protocol prefix.
  const std::string relative[] = {"-dash.wav", "-", "-i", "proto:colon.wav"};
  std::vector<std::string> names(std::begin(relative), std::end(relative));
  names.push_back(absolute);
  make_media(sb.dir() / "plain.wav", {"-f", "lavfi", "-i", "sine=d=0.3"});
  for (const auto& name : names) fs::copy_file(sb.dir() / "plain.wav", dir / name);

  auto check_all = [&](const std::string& path, const std::string& label) {
    kv::Answer p = call("probe", {{"path", path}});
    EXPECT_FALSE(p.failed()) << label << ": " << p.error();
    const fs::path out = dir / "波形 -x" / (label + ".bin");
    kv::Answer w = call("waveform", {{"path", path}, {"out", out.string()}});
    EXPECT_FALSE(w.failed()) << label << ": " << w.error();
    // 0.3 s at one point per 10 ms is 30 points; the output folder's name also holds a space and
    // "-x".
    EXPECT_EQ(read(out).size(), 30u) << label;
    kv::Answer d = call("decode_pcm", {{"path", path}, {"start", 0.1}, {"duration", 0.1}});
    EXPECT_FALSE(d.failed()) << label << ": " << d.error();
    // 0.1 s is 4800 frames at 48 kHz, each two 4-byte floats, so 4800 × 8 bytes.
    EXPECT_EQ(d.bytes.size(), 4800u * 8) << label;
    EXPECT_FALSE(call("file_md5", {{"path", path}}).failed()) << label;
  };
  check_all((dir / absolute).string(), "abs");
  inside(dir, [&] {
    // Here each name is passed relative to dir, exactly as written.
    for (const auto& name : relative) check_all(name, "rel " + name);
  });
}
