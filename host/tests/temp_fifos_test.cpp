// FIFOs in a temporary export folder, and handing a text over through one: only inside the
// folder, only once a reader is there, and never a worker left waiting for a reader that will
// not come.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "fd.hpp"
#include "sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using kv::Answer;
using kvtest::call;
using kvtest::err;
using kvtest::Sandbox;

// A hang guard only: a write that never gives up fails the test instead of stalling the run.
constexpr auto kNoHang = std::chrono::seconds(60);

struct Folder {
  Sandbox box;
  fs::path dir = call("make_temp_dir").value.get<std::string>();
  fs::path fifo = dir / "part001.ffconcat";
  std::future<Answer> pending;

  Folder() { EXPECT_EQ(err(call("make_temp_fifos", {{"paths", {fifo.string()}}})), "<ok>"); }

  std::future<Answer> write_later(const std::string& text) {
    return std::async(std::launch::async, [this, text] {
      return call("write_temp_fifo", {{"path", fifo.string()}, {"content", text}});
    });
  }
};

// Reads the FIFO to its end as FFmpeg would: the opening blocks until a writer comes.
std::string read_fifo(const fs::path& p) {
  kv::UniqueFd fd(::open(p.c_str(), O_RDONLY));
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) > 0;) out.append(buf, n);
  return out;
}

std::string settled(std::future<Answer>& f) {
  if (f.wait_for(kNoHang) != std::future_status::ready) return "still waiting";
  return err(f.get());
}

TEST(TempFifos, AreMadeOnlyInsideATemporaryFolder) {
  Sandbox box;
  const fs::path dir = call("make_temp_dir").value.get<std::string>();
  const std::string root = box.exports().string();
  fs::create_directory_symlink(box.dir(), box.exports() / "ldir");
  struct Row {
    std::string path, expected;
  };
  const std::string refused = ": Operation not permitted";
  const std::vector<Row> rows = {
      {(dir / "a.ffconcat").string(), "<ok>"},
      {(dir / "a.ffconcat").string(), (dir / "a.ffconcat").string() + ": File exists"},
      {root, root + refused},
      {root + "/ldir/a", root + "/ldir/a" + refused},
      {(dir / ".." / ".." / "a").string(), (dir / ".." / ".." / "a").string() + refused},
      {(box.dir() / "a").string(), (box.dir() / "a").string() + refused},
      {(dir / "none" / "a").string(),
       (dir / "none" / "a").string() + ": No such file or directory"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(err(call("make_temp_fifos", {{"paths", {r.path}}})), r.expected) << r.path;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a.ffconcat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(fs::exists(box.dir() / "a"));
}

TEST(TempFifos, HandTheTextOverOnceTheReaderComesWhateverItsSize) {
  for (const std::size_t size : {std::size_t{40}, std::size_t{1} << 20}) {
    Folder f;
    std::string text(size, 'x');
    text.front() = 'a';
    text.back() = 'z';
    auto write = f.write_later(text);
    EXPECT_EQ(read_fifo(f.fifo), text);
    EXPECT_EQ(settled(write), "<ok>");
  }
}

TEST(TempFifos, AWriteGivesUpWhenNobodyWillReadAnyMore) {
  struct Case {
    const char* name;
    void (*end)(Folder&);
    const char* error;
  };
  const Case cases[] = {
      {"folder removed",
       [](Folder& f) {
         call("remove_temp_dir", {{"path", f.dir.string()}});
       },
       ": No such file or directory"},
      // A cancellation counts for the writes begun before it: sent until this one has seen one.
      {"runs cancelled",
       [](Folder& f) {
         while (f.pending.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
           call("cancel_ffmpeg");
       },
       ": Operation canceled"},
      {"reader gone while writing",
       [](Folder& f) {
         kv::UniqueFd fd(::open(f.fifo.c_str(), O_RDONLY));
         char c;
         (void)::read(fd.get(), &c, 1);
       },
       ": Broken pipe"},
  };
  for (const auto& c : cases) {
    Folder f;
    f.pending = f.write_later(std::string(std::size_t{1} << 20, 'x'));
    c.end(f);
    EXPECT_EQ(settled(f.pending), f.fifo.string() + c.error) << c.name;
  }
}

TEST(TempFifos, AWriteRefusesWhatIsNotAFifoInsideTheFolder) {
  Folder f;
  kvtest::write(f.dir / "list.ffconcat", "kept");
  const std::string file = (f.dir / "list.ffconcat").string();
  EXPECT_EQ(err(call("write_temp_fifo", {{"path", file}, {"content", "x"}})),
            file + ": Invalid argument");
  EXPECT_EQ(kvtest::read(f.dir / "list.ffconcat"), "kept");
  const std::string outside = (f.box.dir() / "x").string();
  EXPECT_EQ(err(call("write_temp_fifo", {{"path", outside}, {"content", "x"}})),
            outside + ": Operation not permitted");
}

}  // namespace
