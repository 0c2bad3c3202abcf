// Upload planning, version commits and download manifests.
#include <unordered_set>

#include "crypto.hpp"
#include "records.hpp"
#include "store_urls.hpp"
#include "text.hpp"

namespace kvc {

namespace {

struct WorkState {
  std::string id;
  std::optional<std::string> folder_id;
  int64_t version = 0, size = 0, updated_at = 0;
  std::optional<std::string> updated_by;
};

// The live work, or 404: binned and purged works both send the client down its "work gone"
// path, where it registers the draft anew.
WorkState live_work(Ctx& ctx, const std::string& sid, const std::string& wid) {
  auto r = ctx.svc.db.query_one(
      "SELECT id, folder_id, version, size, updated_at, updated_by, deleted_at FROM works"
      " WHERE space_id = ? AND id = ?",
      {sid, wid});
  if (!r || !r->is_null(6)) fail(404, "作品不存在了，或者在回收站里");
  return {r->str(0), r->opt_str(1), r->i64(2), r->i64(3), r->i64(4), r->opt_str(5)};
}

// Bytes planned for upload and not committed since: their objects take room in the store until a
// commit takes them in or the sweeper removes them. The names the caller is about to count as
// part of work `wid` are left out, so nothing is counted twice.
int64_t reserved_bytes(Ctx& ctx, const std::string& sid, const std::string& wid,
                       const std::unordered_set<std::string>& names) {
  int64_t total = 0;
  for (auto& r : ctx.svc.db.query(
           "SELECT r.work_id, r.name, r.size FROM upload_reservations r"
           " JOIN works w ON w.id = r.work_id WHERE w.space_id = ? AND r.expires_at > ?",
           {sid, ctx.now}))
    if (r.str(0) != wid || !names.count(r.str(1))) total += r.i64(2);
  return total;
}

// The version of `wid` made of `names` grows the space from old_size to new_size.
void check_quota(Ctx& ctx, const SpaceRec& space, const std::string& wid,
                 const std::unordered_set<std::string>& names, int64_t old_size, int64_t new_size) {
  const Tier& tier = owner_tier(ctx.svc, space.owner_id);
  int64_t used = space_used(ctx.svc, space.id) + reserved_bytes(ctx, space.id, wid, names);
  if (used - old_size + new_size > tier.quota)
    fail(413, "「" + space.name + "」空间不够了",
         {{"quota", tier.quota}, {"used", used}, {"need", new_size - old_size}});
}

struct PlannedFile {
  std::string md5, ext;
  int64_t size;
};

std::vector<PlannedFile> planned_files(Ctx& ctx) {
  auto& in = ctx.input();
  auto it = in.find("files");
  if (it == in.end() || !it->is_array()) fail(400, "缺少字段 files");
  std::vector<PlannedFile> out;
  std::unordered_set<std::string> seen;
  for (auto& f : *it) {
    if (!f.is_object()) fail(400, "files 的每一项都要是对象");
    auto md5 = field_string(f, "md5");
    auto ext = field_string(f, "ext");
    auto size = field_int(f, "size");
    if (!valid_md5(md5)) fail(400, "md5 要是 32 位小写十六进制");
    if (!valid_ext(ext)) fail(400, "不支持的文件类型：" + ext);
    if (size < 0) fail(400, "文件大小不能是负数");
    if (seen.insert(md5 + "." + ext).second) out.push_back({md5, ext, size});
  }
  return out;
}

json plan_uploads(Ctx& ctx) {
  auto space = require_space(ctx, ctx.params[0], kLive);
  auto work = live_work(ctx, space.id, ctx.params[1]);
  auto files = planned_files(ctx);
  int64_t estimate = 0;
  std::unordered_set<std::string> names;
  for (auto& f : files) {
    estimate += f.size;
    names.insert(f.md5 + "." + f.ext);
  }
  json out = json::array();
  auto& db = ctx.svc.db;
  // One plan at a time, so that two plans cannot both take the last free bytes.
  db.transaction([&] {
    out = json::array();
    // Refusing here means no bytes travel for a version that could not be committed.
    check_quota(ctx, space, work.id, names, work.size, estimate);
    const int64_t until = ctx.now + ctx.svc.cfg.put_url_ttl_ms + ctx.svc.cfg.garbage_grace_ms;
    for (auto& f : files) {
      auto name = f.md5 + "." + f.ext;
      json item{{"name", name}, {"exists", ctx.svc.objects.size(work.id, name).has_value()}};
      if (!item["exists"].get<bool>()) {
        const auto content_md5 = b64(md5_hex_to_bytes(f.md5));
        item["url"] = upload_url(ctx.svc, work.id, name, f.size, content_md5, ctx.now);
        item["headers"] = {{"Content-Type", content_type_for_ext(f.ext)},
                           {"Content-MD5", content_md5}};
        db.exec(
            "INSERT INTO upload_reservations (work_id, name, size, expires_at) VALUES (?, ?, ?, ?)"
            " ON CONFLICT (work_id, name) DO UPDATE SET size = excluded.size,"
            " expires_at = excluded.expires_at",
            {work.id, name, f.size, until});
      }
      out.push_back(std::move(item));
    }
  });
  return {{"files", out}};
}

struct Commit {
  int64_t base = 0;
  std::string document;
  std::vector<std::string> media;
};

Commit commit_request(Ctx& ctx) {
  auto& in = ctx.input();
  Commit c;
  c.base = field_int(in, "baseVersion");
  auto draft = in.find("draft");
  if (draft == in.end() || !draft->is_object()) fail(400, "缺少字段 draft");
  // Re-serialised losslessly: doubles round-trip exactly, text stays UTF-8.
  c.document = draft->dump();
  auto media = in.find("media");
  if (media == in.end() || !media->is_array()) fail(400, "缺少字段 media");
  std::unordered_set<std::string> seen;
  for (auto& m : *media) {
    if (!m.is_string() || !valid_object_name(m.get<std::string>()))
      fail(400, "media 里有不合规的文件名");
    if (seen.insert(m.get<std::string>()).second) c.media.push_back(m.get<std::string>());
  }
  return c;
}

json commit_version(Ctx& ctx) {
  auto space = require_space(ctx, ctx.params[0], kLive);
  auto commit = commit_request(ctx);
  auto& db = ctx.svc.db;
  auto& objects = ctx.svc.objects;
  int64_t old_version = 0, new_version = 0;
  std::string wid;
  json answer;
  // One transaction at a time: of two commits on the same base exactly one finds it current.
  db.transaction([&] {
    auto work = live_work(ctx, space.id, ctx.params[1]);
    wid = work.id;
    if (commit.base != work.version) {
      MemberRefs refs(ctx.svc);
      fail(409, "云端有更新的版本",
           {{"version", work.version},
            {"updatedBy", refs(work.updated_by)},
            {"updatedAt", iso_time(work.updated_at)}});
    }
    std::vector<int64_t> sizes;
    json missing = json::array(), unreadable = json::array();
    for (auto& name : commit.media) {
      try {
        auto size = objects.size(wid, name);
        if (!size) missing.push_back(name);
        sizes.push_back(size.value_or(0));
      } catch (const std::exception&) {
        unreadable.push_back(name);
        sizes.push_back(0);
      }
    }
    if (!unreadable.empty()) fail(500, "暂时读不到云端的文件，请稍后再试", {{"open", unreadable}});
    if (!missing.empty()) fail(409, "云端缺少文件", {{"missing", missing}});
    int64_t new_size = static_cast<int64_t>(commit.document.size());
    for (auto s : sizes) new_size += s;
    check_quota(ctx, space, wid, {commit.media.begin(), commit.media.end()}, work.size, new_size);

    old_version = work.version;
    new_version = work.version + 1;
    if (objects.put_bytes(wid, document_name(new_version), commit.document, true) !=
        PutResult::Stored)
      throw std::runtime_error("cannot store the version document");
    db.exec("UPDATE works SET version = ?, size = ?, updated_at = ?, updated_by = ? WHERE id = ?",
            {new_version, new_size, ctx.now, ctx.me().id, wid});
    db.exec("DELETE FROM work_media WHERE work_id = ?", {wid});
    for (size_t i = 0; i < commit.media.size(); ++i) {
      db.exec("INSERT INTO work_media (work_id, pos, name, size) VALUES (?, ?, ?, ?)",
              {wid, int64_t(i), commit.media[i], sizes[i]});
      // Now counted in the work's size instead.
      db.exec("DELETE FROM upload_reservations WHERE work_id = ? AND name = ?",
              {wid, commit.media[i]});
    }
    // Read before the commit ends: once committed, a store gone away must not turn the answer
    // into a refusal of a version that exists.
    MemberRefs refs(ctx.svc);
    auto row =
        db.query_one(std::string("SELECT ") + kWorkColumns + " FROM works WHERE id = ?", {wid});
    answer = with_envelope(work_json(*row, refs), "work");
  });
  // Only the newest version is kept; unreferenced objects go with the sweeper's grace period.
  if (old_version > 0) objects.remove(wid, document_name(old_version));
  return answer;
}

json download_manifest(Ctx& ctx) {
  auto space = require_space(ctx, ctx.params[0], kMember);
  auto work = live_work(ctx, space.id, ctx.params[1]);
  if (work.version == 0) fail(404, "作品还没有上传完成");
  json media = json::array();
  for (auto& r : ctx.svc.db.query(
           "SELECT name, size FROM work_media WHERE work_id = ? ORDER BY pos", {work.id}))
    media.push_back({{"name", r.str(0)},
                     {"size", r.i64(1)},
                     {"url", download_url(ctx.svc, work.id, r.str(0), ctx.now)}});
  MemberRefs refs(ctx.svc);
  auto row = ctx.svc.db.query_one(
      std::string("SELECT ") + kWorkColumns + " FROM works WHERE id = ?", {work.id});
  return {{"work", work_json(*row, refs)},
          {"version", work.version},
          {"draft", document_url(ctx.svc, work.id, work.version, ctx.now)},
          {"media", media}};
}

}  // namespace

void add_version_routes(std::vector<Route>& r) {
  r.push_back({"POST", "spaces/:sid/works/:wid/uploads", Access::Named, plan_uploads});
  r.push_back({"POST", "spaces/:sid/works/:wid/versions", Access::Named, commit_version, true});
  r.push_back({"GET", "spaces/:sid/works/:wid/download", Access::Named, download_manifest});
}

}  // namespace kvc
