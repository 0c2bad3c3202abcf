// Files written from the page's bytes: one at a time or many in one request, each replaced whole,
// in the order they arrived for one path.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "file_writes.hpp"
#include "sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using kv::Answer;
using kvtest::err;
using kvtest::read;
using kvtest::Sandbox;
using kvtest::write;

Answer raw(const std::string& name, std::vector<std::pair<std::string, std::string>> headers,
           std::string body) {
  kv::Request req;
  req.name = name;
  req.headers = std::move(headers);
  req.body = std::move(body);
  kv::Context ctx;
  return kv::dispatch(req, ctx);
}

Answer write_files(const std::string& paths, const std::string& sizes, std::string body) {
  return raw("write_files", {{"x-paths", paths}, {"x-sizes", sizes}}, std::move(body));
}

// A folder of its own, beside the sandbox's home and data folders.
fs::path folder(const Sandbox& box) {
  fs::create_directories(box.dir() / "w");
  return box.dir() / "w";
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFiles, WritesEachFileInOrderFromOneBody) {
  Sandbox box;
  const fs::path dir = folder(box);
  const std::string d = dir.string();
  write(dir / "b.png", "old content, longer than the new");
  // Paths percent-encoded, so commas inside a name survive; an empty file among them.
  Answer a = write_files(d + "/a.png," + d + "/b.png," + d + "/%E4%B8%AD%2C1.png," + d + "/e",
                         "3,2,4,0", "AAABBCCCC");
  ASSERT_EQ(err(a), "<ok>");
  EXPECT_EQ(read(dir / "a.png"), "AAA");
  EXPECT_EQ(read(dir / "b.png"), "BB");
  EXPECT_EQ(read(dir / "中,1.png"), "CCCC");
  EXPECT_EQ(read(dir / "e"), "");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.png", "b.png", "e", "中,1.png"}));
  // The same path twice in one request: the later bytes stay.
  ASSERT_EQ(err(write_files(d + "/a.png," + d + "/a.png", "1,2", "xyz")), "<ok>");
  EXPECT_EQ(read(dir / "a.png"), "yz");
}

TEST(WriteFiles, RefusesHeadersThatDoNotDescribeTheBody) {
  Sandbox box;
  const std::string p = box.dir().string() + "/a";
  const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string expected;
  } cases[] = {
      {{{"x-sizes", "1"}}, "x", "缺少 x-paths"},
      {{{"x-paths", p}}, "x", "缺少 x-sizes"},
      {{{"x-paths", "/tmp/中"}, {"x-sizes", "1"}}, "x", "failed to convert header to a str"},
      {{{"x-paths", p}, {"x-sizes", "2"}}, "x", "x-sizes 与请求体不符"},
      {{{"x-paths", p}, {"x-sizes", "1,0"}}, "x", "x-sizes 与请求体不符"},
      {{{"x-paths", p + "," + p}, {"x-sizes", "1"}}, "x", "x-sizes 与请求体不符"},
      {{{"x-paths", p}, {"x-sizes", "-1"}}, "x", "x-sizes 与请求体不符"},
      {{{"x-paths", p}, {"x-sizes", "1x"}}, "x", "x-sizes 与请求体不符"},
      {{{"x-paths", p}, {"x-sizes", ""}}, "x", "x-sizes 与请求体不符"},
      {{{"x-paths", ""}, {"x-sizes", ""}}, "", "<ok>"},  // nothing to write
  };
  for (const auto& c : cases) EXPECT_EQ(err(raw("write_files", c.headers, c.body)), c.expected);
  EXPECT_FALSE(fs::exists(p));
}

// The first file that fails ends the request with the text write_file gives for it; the files
// before it are written, the ones after it are not.
TEST(WriteFiles, StopsAtTheFirstFailureWithThatFilesError) {
  Sandbox box;
  const std::string d = box.dir().string();
  Answer a = write_files(d + "/one," + d + "/nodir/two," + d + "/three", "1,1,1", "123");
  EXPECT_EQ(err(a), d + "/nodir/two: No such file or directory");
  EXPECT_EQ(read(box.dir() / "one"), "1");
  EXPECT_FALSE(fs::exists(box.dir() / "three"));
}

// What a target already is decides the outcome as it did for a plain write: a folder and a FIFO
// are refused without waiting, a link is written through and stays a link.
TEST(WriteFile, ReplacesRegularFilesAndWritesThroughLinks) {
  Sandbox box;
  const fs::path d = folder(box);
  fs::create_directory(d / "folder");
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  write(d / "real", "old");
  fs::create_symlink(d / "real", d / "link");
  fs::create_symlink(d / "missing-target", d / "dangling");
  write(d / "private", "old");
  fs::permissions(d / "private", fs::perms::owner_read | fs::perms::owner_write);
  const struct {
    const char* name;
    std::string expected;
  } cases[] = {
      {"folder", (d / "folder").string() + ": Is a directory"},
      {"fifo", (d / "fifo").string() + ": No such device or address"},
      {"link", "<ok>"},
      {"dangling", "<ok>"},
      {"private", "<ok>"},
  };
  for (const auto& c : cases) {
    Answer a = write_files((d / c.name).string(), "3", "new");
    EXPECT_EQ(err(a), c.expected) << c.name;
  }
  EXPECT_TRUE(fs::is_symlink(d / "link"));
  EXPECT_EQ(read(d / "real"), "new");
  EXPECT_EQ(read(d / "missing-target"), "new");
  EXPECT_EQ(fs::status(d / "private").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(names_in(d), (std::vector<std::string>{"dangling", "fifo", "folder", "link",
                                                   "missing-target", "private", "real"}));
}

// A write that fails part way (here: past the process's file size limit, as on a full disk)
// leaves the previous file as it was and no temporary file beside it.
TEST(WriteFile, AFailedWriteKeepsThePreviousFile) {
  Sandbox box;
  const fs::path f = folder(box) / "cover.png";
  write(f, "the previous picture");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto* before = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Answer a = write_files(f.string(), "5000", std::string(5000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, before);
  EXPECT_EQ(err(a), f.string() + ": File too large");
  EXPECT_EQ(read(f), "the previous picture");
  EXPECT_EQ(names_in(f.parent_path()), std::vector<std::string>{"cover.png"});
}

// A reader of the file while it is rewritten over and over finds one whole version every time.
TEST(WriteFile, AReaderSeesOnlyWholeVersions) {
  Sandbox box;
  const fs::path f = box.dir() / "band.png";
  const std::string a(1 << 20, 'a'), b(1 << 19, 'b');
  write(f, a);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) raw("write_file", {{"x-path", f.string()}}, i % 2 ? a : b);
  });
  int torn = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string seen = read(f);
    if (seen != a && seen != b) ++torn;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(torn, 0);
}

// Writes of one path take turns in the order they arrived; another path does not wait for them.
TEST(PathTurns, FirstComeFirstServedPerPath) {
  kv::PathTurns turns;
  std::vector<std::string> order;
  std::mutex mu;
  auto note = [&](std::string s) {
    std::lock_guard lock(mu);
    order.push_back(std::move(s));
  };
  auto queued_until = [&](const std::string& path, std::uint64_t n) {
    while (turns.taken(path) < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::vector<std::thread> threads;
  {
    auto first = turns.wait("/p");
    for (const char* name : {"second", "third", "fourth"}) {
      const std::uint64_t before = turns.taken("/p");
      threads.emplace_back([&turns, &note, name] {
        auto t = turns.wait("/p");
        note(name);
      });
      queued_until("/p", before + 1);
    }
    std::thread other([&] {
      auto t = turns.wait("/q");
      note("other path");
    });
    other.join();
    note("first");
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<std::string>{"other path", "first", "second", "third", "fourth"}));
  EXPECT_EQ(turns.taken("/p"), 0u);
}

}  // namespace
