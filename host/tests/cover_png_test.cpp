// A frame cover composed by the host: the video's frame scaled into its place on black, the
// titles' pixels laid over it, encoded as a PNG that FFmpeg reads back to the same pixels, and
// written as write_file writes.
#include <gtest/gtest.h>

#include "media_support.hpp"
#include "sandbox.hpp"

using namespace kvtest;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

kv::Answer cover(Headers headers, std::string body) {
  kv::Request req;
  req.name = "cover_png";
  req.headers = std::move(headers);
  req.body = std::move(body);
  kv::Context ctx;
  return kv::dispatch(req, ctx);
}

// A picture file's pixels as FFmpeg's command line reads them, in RGB; `vf` filters them first.
std::string rgb_of(const fs::path& file, const std::string& vf) {
  const fs::path raw = file.string() + ".rgb";
  make_media(raw, {"-i", file.string(), "-vf", vf, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                   "rgb24"});
  return read(raw);
}

// The largest difference of one colour value between two pictures of the same size.
int largest_difference(const std::string& a, const std::string& b) {
  int most = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    most = std::max(most, std::abs(int(std::uint8_t(a[i])) - int(std::uint8_t(b[i]))));
  return most;
}

class CoverPng : public ::testing::Test {
 protected:
  void SetUp() override {
    make_media(video_, {"-f", "lavfi", "-i", "testsrc2=s=320x240:d=2:r=25", "-pix_fmt", "yuv420p"});
  }
  Headers headers(const std::string& rect, const std::string& window) const {
    return {{"x-video", video_.string()},
            {"x-time", "1.01"},
            {"x-frame", "400,300"},
            {"x-rect", rect},
            {"x-window", window}};
  }
  // The answer's picture as FFmpeg reads it.
  std::string pixels(const kv::Answer& a) {
    write(box_.dir() / "answer.png", a.bytes);
    return rgb_of(box_.dir() / "answer.png", "null");
  }
  Sandbox box_;
  fs::path video_ = box_.dir() / "v.mp4";
};

TEST_F(CoverPng, PlacesTheFrameOnBlackWithTheTitlesOver) {
  // Frame 25 (1.00–1.04 s) scaled to 200 × 150 as FFmpeg's scale filter does it.
  const std::string frame = rgb_of(video_, "select=eq(n\\,25),scale=200:150");
  // Titles: an opaque red pixel, a clear one and a half-covering white one, from (10, 5) on.
  const std::string titles = std::string("\xff\x00\x00\xff", 4) + std::string(4, '\0') +
                             std::string("\xff\xff\xff\x80", 4);
  kv::Answer a = cover(headers("150,100,200,150", "10,5,3,1"), titles);
  ASSERT_EQ(err(a), "<ok>");
  ASSERT_TRUE(a.bytes.starts_with("\x89PNG"));
  const std::string got = pixels(a);
  ASSERT_EQ(got.size(), 400u * 300 * 3);
  auto at = [&](int x, int y) { return got.substr((std::size_t(y) * 400 + x) * 3, 3); };
  std::string inside;
  for (int y = 0; y < 150; ++y) inside += got.substr((std::size_t(100 + y) * 400 + 150) * 3, 600);
  EXPECT_LE(largest_difference(inside, frame), 1);
  EXPECT_EQ(at(10, 5), std::string("\xff\x00\x00", 3));
  EXPECT_EQ(at(11, 5), std::string(3, '\0'));
  EXPECT_EQ(at(12, 5), std::string(3, '\x80'));
  // Black everywhere else: around the frame and in the titles' clear pixels.
  std::string outside = got;
  for (int y = 0; y < 150; ++y)
    outside.replace((std::size_t(100 + y) * 400 + 150) * 3, 600, 600, '\0');
  outside.replace((5 * 400 + 10) * 3, 9, 9, '\0');
  EXPECT_EQ(outside, std::string(outside.size(), '\0'));
}

TEST_F(CoverPng, WritesCoverPngAsWriteFileDoes) {
  const fs::path png = box_.dir() / "草稿" / "cover.png";
  fs::create_directories(png.parent_path());
  write(png, "the cover before");
  Headers h = headers("0,0,400,300", "0,0,0,0");
  h.push_back({"x-out", box_.dir().string() + "/%E8%8D%89%E7%A8%BF/cover.png"});  // percent-encoded
  kv::Answer a = cover(h, "");
  ASSERT_EQ(err(a), "<ok>");
  EXPECT_EQ(read(png), a.bytes);
  // A failed write answers write_file's text; a video that cannot be read, the page's text for
  // it, and the cover.png already there stays.
  h.back().second = box_.dir().string() + "/nodir/cover.png";
  EXPECT_EQ(err(cover(h, "")), box_.dir().string() + "/nodir/cover.png: No such file or directory");
  h = headers("0,0,400,300", "0,0,0,0");
  h[0].second = (box_.dir() / "none.mp4").string();
  h.push_back({"x-out", png.string()});
  EXPECT_EQ(err(cover(h, "")), "读不了视频：" + (box_.dir() / "none.mp4").string());
  EXPECT_EQ(read(png), a.bytes);
}

TEST_F(CoverPng, RefusesPartsThatDoNotFit) {
  const struct {
    std::string rect, window;
    std::size_t body;
  } cases[] = {
      {"0,0,401,300", "0,0,0,0", 0},    // the frame past the cover's edge
      {"0,0,400,300", "399,0,2,1", 8},  // the titles past it
      {"0,0,400,300", "0,0,2,1", 4},    // fewer title pixels than the window holds
      {"0,0,400", "0,0,0,0", 0},       {"-1,0,400,300", "0,0,0,0", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(err(cover(headers(c.rect, c.window), std::string(c.body, '\0'))), "封面参数不对")
        << c.rect << " " << c.window;
}

}  // namespace
