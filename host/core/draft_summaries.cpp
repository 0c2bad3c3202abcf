#include "draft_summaries.hpp"

#include <sys/stat.h>

#include <unordered_map>

#include "draft_listing.hpp"
#include "fsops.hpp"
#include "platform.hpp"
#include "textutil.hpp"

namespace kv::cmd {

namespace {

// A file changed twice within the file system's clock tick, to the same size and (reused)
// inode number, would look unchanged; a draft.json changed this recently is therefore never
// vouched for, and its summary is made anew until the change is older than this.
constexpr time_t kSettleSeconds = 2;

struct Kept {
  std::string stamp;
  std::string summary;
};
using Cache = std::unordered_map<std::string, Kept>;

fs::path cache_file() {
  FolderResult dir = cache_dir();
  return dir.ok() ? dir.path / "draft-summaries.json" : fs::path();
}

// A missing or damaged cache is an empty one: every summary is simply made again.
Cache load_cache() {
  Cache cache;
  std::string text;
  const fs::path file = cache_file();
  if (file.empty() || read_all(file, text)) return cache;
  const Json j = Json::parse(text, nullptr, false);
  if (!j.is_object()) return cache;
  for (const auto& [dir, v] : j.items()) {
    if (v.is_array() && v.size() == 2 && v[0].is_string() && v[1].is_string())
      cache[dir] = {v[0].get<std::string>(), v[1].get<std::string>()};
  }
  return cache;
}

// Which file, which content: its identity, size and both change times. The change time cannot
// be set by anyone, so a rewrite that restores the size and modification time still shows.
// Empty when the file changed too recently to be vouched for.
std::string stamp_of(const struct stat& st, timespec now) {
  if (st.st_ctim.tv_sec + kSettleSeconds > now.tv_sec) return {};
  auto time = [](const timespec& t) {
    return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
  };
  return std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + "-" +
         std::to_string(st.st_size) + "-" + time(st.st_mtim) + "-" + time(st.st_ctim);
}

void write_entry(const fs::path& dir, const Cache& cache, timespec now, TextBuffer& text,
                 TextBuffer& out) {
  const fs::path file = dir / "draft.json";
  struct stat st {};
  const Kept* kept = nullptr;
  std::string stamp;
  if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    stamp = stamp_of(st, now);
    auto it = cache.find(dir.string());
    if (!stamp.empty() && it != cache.end() && it->second.stamp == stamp) kept = &it->second;
  }
  if (!kept) {
    if (read_into(file, text, st) || !utf8_valid(text.view())) return;
    stamp = stamp_of(st, now);  // of the file as read
  }
  begin_entry(dir, out);
  out.append(",\"stamp\":");
  append_json_string(out, stamp);
  out.append(",\"mtime_ms\":");
  out.append(std::to_string(mtime_ms(st)));
  out.append(",\"summary\":");
  if (kept)
    append_json_string(out, kept->summary);
  else
    out.append("null");
  out.append(",\"json\":");
  if (kept)
    out.append("null");
  else
    append_json_string(out, text.view());
  append_companions(dir, text, out);
  out.push_back('}');
}

}  // namespace

Answer list_draft_summaries_at(timespec now) {
  auto cache = std::make_shared<const Cache>(load_cache());
  return stream_listing([cache, now](const fs::path& dir, TextBuffer& text, TextBuffer& out) {
    write_entry(dir, *cache, now, text, out);
  });
}

Answer list_draft_summaries() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return list_draft_summaries_at(now);
}

Answer save_draft_summaries(const std::map<std::string, std::string>& summaries) {
  const fs::path file = cache_file();
  if (file.empty()) return Answer::ok();  // nowhere to keep them: they are made each time
  Cache cache = load_cache();
  for (const auto& [dir, value] : summaries) {
    const auto space = value.find(' ');
    if (space == 0 || space == std::string::npos) continue;
    cache[dir] = {value.substr(0, space), value.substr(space + 1)};
  }
  // Only what is still true is written back: a summary whose file changed since the listing
  // (or whose draft is gone) would never be handed out anyway.
  Json j = Json::object();
  for (const auto& [dir, kept] : cache) {
    struct stat st {};
    const fs::path draft = fs::path(dir) / "draft.json";
    if (::stat(draft.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (stamp_of(st, {st.st_ctim.tv_sec + kSettleSeconds, 0}) != kept.stamp) continue;
    j[dir] = Json::array({kept.stamp, kept.summary});
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // Losing the cache costs only the time to make the summaries again.
  write_atomic(file, to_json_text(j), false);
  return Answer::ok();
}

}  // namespace kv::cmd
