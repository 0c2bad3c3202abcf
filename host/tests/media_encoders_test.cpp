// Which FFmpeg and ffprobe are started, which encoders the export gets, and ffprobe's report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "encoders.hpp"
#include "media_support.hpp"
#include "media_tools.hpp"
#include "sandbox.hpp"

using namespace kvtest;
using ::testing::HasSubstr;

namespace {

// The exact argument line the fake ffmpeg logs for each test encode: 0.2 s of black 256×256 video
// at 30 fps; tests append the encoder name and " -f null -".
const std::string kTestEncode =
    "-hide_banner -v error -f lavfi -i color=c=black:s=256x256:r=30:d=0.2 -pix_fmt yuv420p -c:v ";

// A listing in FFmpeg's layout, one encoder per line.
std::string listing(const std::vector<std::string>& names) {
  // Three header lines, then one row per encoder with the name after the flag column and followed
  // by spaces and description text, so detection must pick names out as words.
  std::string s = "Encoders:\n V..... = Video\n ------\n";
  for (const auto& n : names) s += " V....D " + n + "   some description (codec x)\n";
  return s;
}

long count_of(const std::vector<std::string>& lines, const std::string& line) {
  // Counts lines equal to line as a whole, used to see how often a call was logged.
  return std::count(lines.begin(), lines.end(), line);
}

// Started by SiblingToolsWinAndDetectionRunsOnce as a copy of this binary beside a fake ffmpeg,
// the process plays the host instead of running tests: it reports what the locator and the
// encoder detection did, as JSON on standard output.
int act_as_host(const fs::path& dir) {
  kv::Json report;
  // At this point the fake ffmpeg already sits beside the executable.
  report["ffmpeg"] = kv::locate_tool("ffmpeg");
  report["ffprobe_before"] = kv::locate_tool("ffprobe");
  // An ffprobe is placed beside the executable only after the first lookup, to show whether the
  // first answer is kept.
  write(dir / "ffprobe", "#!/bin/sh\n");
  fs::permissions(dir / "ffprobe", fs::perms::owner_all);
  report["ffprobe_after"] = kv::locate_tool("ffprobe");

  // The warm-up starts detection in the background; the fake listing takes 0.4 s, so after this
  // 100 ms sleep the first encoders call arrives while the warm-up is still detecting.
  kv::start_encoder_warmup();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the warm-up is now detecting
  report["first"] = kv::cmd::encoders().value;
  // The log is read after each call so the test can tell whether the second call started anything.
  report["calls_after_first"] = read_lines(dir / "calls.log");
  report["second"] = kv::cmd::encoders().value;
  report["calls_after_second"] = read_lines(dir / "calls.log");
  std::fputs(report.dump().c_str(), stdout);
  // std::_Exit skips the flush of stdio at exit, so the report must be flushed here or it could be
  // lost.
  std::fflush(stdout);
  return 0;
}

// Runs during static initialisation, before any test starts; when KV_ACT_AS_HOST names a folder,
// the process does the host part and ends at once with its result, so no tests run in that copy.
[[maybe_unused]] const bool acting_as_host = [] {
  const char* dir = std::getenv("KV_ACT_AS_HOST");
  if (dir) std::_Exit(act_as_host(dir));
  return false;
}();

}  // namespace

TEST(EncoderListing, CountsWholeWordsOnly) {
  const std::string text =
      " V....D libx264rgb   libx264 RGB\n V....D h264_nvenc\tNVIDIA\n"
      " A....D aac\xe3\x80\x80wide\n V....D hevc_qsv\xc2\xa0x\n libx265-fast ";
  struct Case {
    const char* name;
    bool listed;
  } cases[] = {
      {"libx264", true}, {"libx264rgb", true}, {"h264_nvenc", true}, {"aac", true},
      {"wide", true},    {"hevc_qsv", true},   {"libx265", false},   {"h264", false},
      {"nvenc", false},  {"V....D", true},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::encoder_listed(text, c.name), c.listed) << c.name;
  // Without that description, libx264rgb alone does not list libx264: matching is on whole words,
  // never on prefixes.
  EXPECT_FALSE(kv::encoder_listed("x libx264rgb", "libx264"));
}

TEST(Encoders, ChoosesByListingAndTestEncodes) {
  // Each case gives what goes into the fake listing, the encoders whose test encode the fake lets
  // succeed, the expected choice and the tries that must be logged; only hardware encoders are
  // tried, and hevc falls back to libx265 even when it is not listed.
  struct Case {
    const char* what;
    std::vector<std::string> listed, working;
    kv::Json expected;
    std::vector<std::string> tested;
  } cases[] = {
      {"working nvenc",
       {"libx264", "libx265", "h264_nvenc", "hevc_nvenc", "aac"},
       {"h264_nvenc", "hevc_nvenc"},
       {{"h264", "libx264"}, {"h264_hw", "h264_nvenc"}, {"hevc", "hevc_nvenc"}, {"aac", "aac"}},
       {"h264_nvenc", "hevc_nvenc"}},
      {"no NVIDIA hardware",
       {"libx264", "libx265", "h264_nvenc", "hevc_nvenc", "aac"},
       {},
       {{"h264", "libx264"}, {"h264_hw", "libx264"}, {"hevc", "libx265"}, {"aac", "aac"}},
       {"h264_nvenc", "hevc_nvenc"}},
      {"no libx264 but working qsv",
       {"h264_qsv", "aac", "aac_at"},
       {"h264_qsv"},
       {{"h264", "h264_qsv"}, {"h264_hw", "h264_qsv"}, {"hevc", "libx265"}, {"aac", "aac_at"}},
       {"h264_qsv"}},
      {"nvenc failing, amf working",
       {"libx264", "h264_nvenc", "h264_amf", "hevc_amf", "aac"},
       {"h264_amf"},
       {{"h264", "libx264"}, {"h264_hw", "h264_amf"}, {"hevc", "libx265"}, {"aac", "aac"}},
       {"h264_nvenc", "h264_amf", "hevc_amf"}},
  };
  Sandbox sb;
  int n = 0;
  for (const auto& c : cases) {
    const fs::path dir = sb.dir() / std::to_string(n++);
    // Each case gets its own folder with a copy of the host beside a fake ffmpeg, so the host runs
    // that fake with that case's listing.
    const fs::path host = copy_executable(KV_APP_PATH, dir);
    write_fake_ffmpeg(dir);
    write(dir / "listing.txt", listing(c.listed));
    // The case's working encoders are marked by empty works.<name> files in the folder.
    for (const auto& w : c.working) write(dir / ("works." + w), "");

    Ran r = run(host, {"--call", "encoders"});
    ASSERT_EQ(r.code, 0) << c.what << r.err;
    // The host prints the chosen set as one line of JSON.
    EXPECT_EQ(r.out, c.expected.dump() + "\n") << c.what;
    // The tries run side by side, so they are logged in any order, after the listing.
    std::vector<std::string> calls = read_lines(dir / "calls.log");
    ASSERT_FALSE(calls.empty()) << c.what;
    // The listing always comes first, since the tries depend on it.
    EXPECT_EQ(calls[0], "-hide_banner -encoders") << c.what;
    std::vector<std::string> tries(calls.begin() + 1, calls.end()), expected;
    for (const auto& t : c.tested) expected.push_back(kTestEncode + t + " -f null -");
    std::sort(tries.begin(), tries.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tries, expected) << c.what;
  }
}

TEST(Encoders, TriesEveryListedEncoderAtOnce) {
  Sandbox sb;
  const fs::path dir = sb.dir() / "app";
  const fs::path host = copy_executable(KV_APP_PATH, dir);
  write_fake_ffmpeg(dir);
  write(dir / "listing.txt", listing({"libx264", "h264_nvenc", "h264_qsv", "hevc_nvenc", "aac"}));
  // Only qsv works, so h264_hw must become h264_qsv although nvenc is listed first.
  write(dir / "works.h264_qsv", "");
  write(dir / "encode.delay", "0.5");  // each try lasts long enough for the others to start
  Ran r = run(host, {"--call", "encoders"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(kv::Json::parse(r.out)["h264_hw"], "h264_qsv");
  const auto calls = read_lines(dir / "calls.log");
  // One listing, three tries (h264_nvenc, h264_qsv and hevc_nvenc, while libx264 and aac are not
  // tried) and three "ended" lines.
  ASSERT_EQ(calls.size(), 7u);
  for (std::size_t i = 1; i <= 3; ++i)
    EXPECT_THAT(calls[i], HasSubstr(kTestEncode)) << "every try starts before any ends";
  for (std::size_t i = 4; i <= 6; ++i) EXPECT_THAT(calls[i], ::testing::StartsWith("ended "));
}

TEST(Encoders, WithoutAnyFfmpegStillAnswersTheSoftwareSet) {
  Sandbox sb;
  const fs::path host = copy_executable(KV_APP_PATH, sb.dir() / "app");
  // PATH holds only a folder without ffmpeg, and no fake sits beside the copy, so no ffmpeg can be
  // found.
  Ran r = run(host, {"--call", "encoders"}, {"PATH=" + (sb.dir() / "empty").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, R"({"h264":"libx264","h264_hw":"libx264","hevc":"libx265","aac":"aac"})"
                   "\n");
}

TEST(Encoders, SiblingToolsWinAndDetectionRunsOnce) {
  Sandbox sb;
  const fs::path dir = sb.dir() / "app";
  // Copies this test binary itself, so the static initialiser above makes it act as host.
  const fs::path self = copy_executable(fs::read_symlink("/proc/self/exe"), dir);
  write_fake_ffmpeg(dir);
  write(dir / "listing.txt", listing({"libx264", "h264_nvenc", "aac"}));
  write(dir / "listing.delay", "0.4");
  write(dir / "works.h264_nvenc", "");
  // The real tools stay on the search path: the ones beside the executable must still win.
  Ran r = run(self, {}, {"KV_ACT_AS_HOST=" + dir.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const kv::Json report = kv::Json::parse(r.out);

  EXPECT_EQ(report["ffmpeg"], (dir / "ffmpeg").string());
  // No ffprobe sits beside the copy at the first lookup, so it comes from the search path.
  EXPECT_NE(report["ffprobe_before"], (dir / "ffprobe").string());
  EXPECT_EQ(report["ffprobe_after"], report["ffprobe_before"]) << "the first choice holds";

  const kv::Json expected = {
      {"h264", "libx264"}, {"h264_hw", "h264_nvenc"}, {"hevc", "libx265"}, {"aac", "aac"}};
  EXPECT_EQ(report["first"], expected);
  EXPECT_EQ(report["second"], expected);
  const auto calls = report["calls_after_first"].get<std::vector<std::string>>();
  // Had the call started its own detection while the warm-up's was running, the listing would be
  // logged twice.
  EXPECT_EQ(count_of(calls, "-hide_banner -encoders"), 1)
      << "the warm-up and the call share one detection";
  EXPECT_EQ(report["calls_after_second"], report["calls_after_first"])
      << "a second call starts nothing";
}

TEST(Probe, AnswersFfprobesReportOrItsErrorText) {
  Sandbox sb;
  const fs::path fake = sb.dir() / "not video.mp4";
  write(fake, "just some text\n");
  kv::Answer bad = call("probe", {{"path", fake.string()}});
  ASSERT_TRUE(bad.failed());
  EXPECT_THAT(bad.error(), HasSubstr(fake.string() + ": Invalid data found when processing input"));

  const fs::path missing = sb.dir() / "missing.mp4";
  kv::Answer gone = call("probe", {{"path", missing.string()}});
  ASSERT_TRUE(gone.failed());
  EXPECT_THAT(gone.error(), HasSubstr(missing.string() + ": No such file or directory"));

  const fs::path clip = sb.dir() / "clip.mp4";
  make_media(clip, {"-f", "lavfi", "-i", "testsrc=s=64x48:d=0.5", "-f", "lavfi", "-i", "sine=d=0.5",
                    "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
  kv::Answer ok = call("probe", {{"path", clip.string()}});
  ASSERT_FALSE(ok.failed()) << ok.error();
  // Success answers ffprobe's report as a JSON string, parsed here.
  const kv::Json report = kv::Json::parse(ok.value.get<std::string>());
  ASSERT_EQ(report["streams"].size(), 2u);
  EXPECT_EQ(report["streams"][0]["codec_type"], "video");
  EXPECT_EQ(report["streams"][0]["width"], 64);
  EXPECT_EQ(report["streams"][1]["codec_type"], "audio");
  EXPECT_NEAR(std::stod(report["format"]["duration"].get<std::string>()), 0.5, 0.1);
  EXPECT_EQ(report["format"]["filename"], clip.string());
}

TEST(Probe, KeepsTheDisplayMatrixOfARotatedVideo) {
  Sandbox sb;
  const fs::path plain = sb.dir() / "plain.mp4", turned = sb.dir() / "turned.mp4";
  make_media(plain, {"-f", "lavfi", "-i", "testsrc=s=64x48:d=0.2", "-c:v", "mpeg4"});
  // Copies the streams and only adds a rotation tag to the video stream.
  make_media(turned, {"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=270"});
  kv::Answer a = call("probe", {{"path", turned.string()}});
  ASSERT_FALSE(a.failed()) << a.error();
  const kv::Json video = kv::Json::parse(a.value.get<std::string>())["streams"][0];
  ASSERT_TRUE(video.contains("side_data_list"));
  // The report gives the turn as the display matrix's rotation, -90 for the rotate=270 tag.
  EXPECT_EQ(video["side_data_list"][0]["rotation"], -90);
}
