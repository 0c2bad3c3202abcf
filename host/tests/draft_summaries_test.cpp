// The library's kept summaries: handed out only while draft.json is the very file a summary was
// made from, whatever changed it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "draft_summaries.hpp"
#include "sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using kv::Json;
using kvtest::call;
using kvtest::Sandbox;
using kvtest::write;

// A listing made long enough after every write of the test that none is too recent to vouch for.
std::map<std::string, Json> listing(int seconds_later = 60) {
  // The listing is taken at the current time plus `seconds_later`. The default 60 s puts every
  // write in the past, so each stamp is filled in; `listing(0)` uses the real current time
  // instead.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec += seconds_later;
  kv::Answer a = kv::settled(kv::cmd::list_draft_summaries_at(now));
  EXPECT_FALSE(a.failed()) << a.error();
  // Entries are keyed by their "dir" so a draft can be found by path whatever order the listing
  // comes in. A repeated dir would keep only its last entry.
  std::map<std::string, Json> by_dir;
  for (const auto& e : a.value) by_dir[e["dir"].get<std::string>()] = e;
  return by_dir;
}

// Builds a map from each dir to its stamp, a space, then a summary naming the folder. For example,
// folder "a" gives `<stamp> {"name":"a"}`. Because of this, a later summary of {"name":"a"} rather
// than the draft's "甲" proves it came from the kept summaries and not from draft.json.
void keep(const std::map<std::string, Json>& listed) {
  Json map = Json::object();
  for (const auto& [dir, e] : listed)
    map[dir] =
        e["stamp"].get<std::string>() + " {\"name\":\"" + fs::path(dir).filename().string() + "\"}";
  ASSERT_FALSE(call("save_draft_summaries", {{"summaries", map}}).failed());
}

void set_mtime(const fs::path& p, time_t sec) {
  // UTIME_OMIT leaves the access time alone. The modification time becomes `sec` with 0
  // nanoseconds.
  struct timespec times[2] = {{0, UTIME_OMIT}, {sec, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Rewrites the file in place (same inode), the way another program might.
void rewrite_in_place(const fs::path& p, const std::string& content) {
  // There is no O_CREAT, so the file must already exist. O_TRUNC keeps the same inode while
  // dropping the old bytes.
  const int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
}

TEST(DraftSummaries, AreHandedOutForTheUnchangedFileInsteadOfItsText) {
  Sandbox box;
  const fs::path a = box.drafts() / "a";
  write(a / "draft.json", R"({"name":"甲"})");
  write(a / "cloud.json", R"({"workId":"w"})");
  auto first = listing();
  // First listing: nothing is kept yet, so the text comes back in "json", "summary" is null and a
  // stamp is offered for keeping.
  const Json& e = first.at(a.string());
  EXPECT_EQ(e["json"], R"({"name":"甲"})");
  EXPECT_EQ(e["summary"], nullptr);
  EXPECT_FALSE(e["stamp"].get<std::string>().empty());
  keep(first);
  auto second = listing();
  EXPECT_EQ(second.at(a.string())["summary"], R"({"name":"a"})");
  EXPECT_EQ(second.at(a.string())["json"], nullptr);
  EXPECT_EQ(second.at(a.string())["cloud"], R"({"workId":"w"})");  // never kept: read each time
  // The modification time is reported the same way whether the summary or the text is handed out.
  EXPECT_EQ(second.at(a.string())["mtime_ms"], e["mtime_ms"]);
}

TEST(DraftSummaries, NoChangeToDraftJsonLeavesAStaleSummary) {
  const struct {
    const char* change;
    std::function<void(const fs::path& root)> apply;
  } cases[] = {
      {"saved by the editor (same size)",
       [](const fs::path& r) {
         // `{"n":2}` is 7 bytes, the same size as `{"n":1}`, so size alone cannot reveal the
         // change.
         call("write_text_atomic",
              {{"path", (r / "a" / "draft.json").string()}, {"content", "{\"n\":2}"}});
       }},
      {"rewritten in place, same size, old modification time",
       [](const fs::path& r) {
         const auto p = r / "a" / "draft.json";
         struct stat st {};
         ::stat(p.c_str(), &st);
         rewrite_in_place(p, "{\"n\":3}");
         set_mtime(p, st.st_mtim.tv_sec);
       }},
      {"replaced by a file of another size with the same modification time",
       [](const fs::path& r) {
         const auto p = r / "a" / "draft.json";
         struct stat st {};
         ::stat(p.c_str(), &st);
         // `{"n":44}` is 8 bytes against 7. The replacement carries the original's seconds before
         // it is renamed over draft.json.
         write(r / "x.json", "{\"n\":44}");
         set_mtime(r / "x.json", st.st_mtim.tv_sec);
         fs::rename(r / "x.json", p);
       }},
      {"removed and made again",
       [](const fs::path& r) {
         fs::remove_all(r / "a");
         write(r / "a" / "draft.json", "{\"n\":5}");
       }},
  };
  for (const auto& c : cases) {
    Sandbox box;
    const fs::path r = box.drafts();
    write(r / "a" / "draft.json", "{\"n\":1}");
    // A fixed whole-second time lets the cases above reproduce the original modification time
    // exactly.
    set_mtime(r / "a" / "draft.json", 1700000000);
    keep(listing());
    c.apply(r);
    auto after = listing();
    const Json& e = after.at((r / "a").string());
    EXPECT_EQ(e["summary"], nullptr) << c.change;
    // The file's new text is handed out, not the kept one.
    EXPECT_NE(e["json"], "{\"n\":1}") << c.change;
    EXPECT_TRUE(e["json"].is_string()) << c.change;
  }
}

TEST(DraftSummaries, ACopyHasNoSummaryUntilOneIsMadeForIt) {
  Sandbox box;
  const fs::path r = box.drafts();
  write(r / "a" / "draft.json", "{\"n\":1}");
  keep(listing());
  ASSERT_FALSE(
      call("copy_draft", {{"src", (r / "a").string()}, {"dst", (r / "b").string()}}).failed());
  auto after = listing();
  EXPECT_EQ(after.at((r / "a").string())["summary"], R"({"name":"a"})");
  // b's draft.json has the same content as a's, yet gets no summary. The stamp follows the file,
  // not its text.
  EXPECT_EQ(after.at((r / "b").string())["summary"], nullptr);
  EXPECT_EQ(after.at((r / "b").string())["json"], "{\"n\":1}");
}

TEST(DraftSummaries, AFileChangedJustNowIsNotVouchedFor) {
  Sandbox box;
  const fs::path a = box.drafts() / "a";
  write(a / "draft.json", "{\"n\":1}");
  auto now = listing(0);
  // Listed at the very moment of the write, the file cannot be vouched for, so its stamp is empty.
  EXPECT_EQ(now.at(a.string())["stamp"], "");
  keep(now);  // an empty stamp is not kept
  EXPECT_EQ(listing().at(a.string())["summary"], nullptr);
}

TEST(DraftSummaries, ASummaryForAFileThatChangedBeforeItWasSavedIsDropped) {
  Sandbox box;
  const fs::path a = box.drafts() / "a";
  write(a / "draft.json", "{\"n\":1}");
  // The stamp is taken before the rewrite and kept only after it, so it describes a file that no
  // longer exists.
  auto before = listing();
  call("write_text_atomic", {{"path", (a / "draft.json").string()}, {"content", "{\"n\":2}"}});
  keep(before);
  EXPECT_EQ(listing().at(a.string())["summary"], nullptr);
}

TEST(DraftSummaries, ADamagedCacheOnlyCostsTheSummaries) {
  Sandbox box;
  const fs::path a = box.drafts() / "a";
  write(a / "draft.json", "{\"n\":1}");
  keep(listing());
  // A truncated JSON file where the kept summaries live. Listing still succeeds and falls back to
  // the draft's text.
  write(box.dir() / "cache" / "com.kestavo.cut" / "draft-summaries.json", "{\"broken");
  auto after = listing();
  EXPECT_EQ(after.at(a.string())["summary"], nullptr);
  EXPECT_EQ(after.at(a.string())["json"], "{\"n\":1}");
}

}  // namespace
