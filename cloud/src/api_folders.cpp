// Folders of a space: a flat list with parent ids that the service keeps a tree.
#include "crypto.hpp"
#include "records.hpp"
#include "text.hpp"

namespace kvc {

namespace {

std::string folder_name(Ctx& ctx) {
  auto name = clean_name(field_string(ctx.input(), "name"), 50);
  if (!name) fail(400, "文件夹名称要 1～50 个字");
  return *name;
}

std::optional<Row> find_folder(Services& svc, const std::string& sid, const std::string& fid) {
  return svc.db.query_one(
      std::string("SELECT ") + kFolderColumns + " FROM folders WHERE space_id = ? AND id = ?",
      {sid, fid});
}

// The parent a request names: nothing for the root; 404 when the folder is gone.
std::optional<std::string> parent_from(Ctx& ctx, const std::string& sid) {
  auto parent = field_id(ctx.input(), "parentId");
  if (parent && !find_folder(ctx.svc, sid, *parent)) fail(404, "上级文件夹不存在了");
  return parent;
}

void require_unique_name(Ctx& ctx, const std::string& sid, const std::optional<std::string>& parent,
                         const std::string& name, const std::string& except_id) {
  auto clash = ctx.svc.db.query_one(
      "SELECT 1 FROM folders WHERE space_id = ? AND parent_id IS NOT DISTINCT FROM ? AND name = ? "
      "AND id <> ?",
      {sid, sql_opt(parent), name, except_id});
  if (clash) fail(409, "这里已经有同名文件夹了");
}

json create_folder(Ctx& ctx) {
  auto space = require_space(ctx, ctx.params[0], kLive);
  auto name = folder_name(ctx);
  auto fid = random_id();
  json answer;
  // Read inside the transaction, so that a stored folder is never answered as a failure.
  ctx.svc.db.transaction([&] {
    auto parent = parent_from(ctx, space.id);
    require_unique_name(ctx, space.id, parent, name, "");
    ctx.svc.db.exec(
        "INSERT INTO folders (id, space_id, parent_id, name, updated_at) VALUES (?, ?, ?, ?, ?)",
        {fid, space.id, sql_opt(parent), name, ctx.now});
    answer = with_envelope(folder_json(*find_folder(ctx.svc, space.id, fid)), "folder");
  });
  return answer;
}

// True when `candidate` is `fid` or lies below it; bounded so damaged data cannot loop.
bool inside(Services& svc, const std::string& sid, const std::string& fid,
            std::optional<std::string> candidate) {
  for (int steps = 0; candidate && steps < 10000; ++steps) {
    if (*candidate == fid) return true;
    auto r = svc.db.query_one("SELECT parent_id FROM folders WHERE space_id = ? AND id = ?",
                              {sid, *candidate});
    candidate = r ? r->opt_str(0) : std::nullopt;
  }
  return false;
}

json change_folder(Ctx& ctx) {
  auto space = require_space(ctx, ctx.params[0], kLive);
  const auto& fid = ctx.params[1];
  auto& in = ctx.input();
  json answer;
  ctx.svc.db.transaction([&] {
    auto folder = find_folder(ctx.svc, space.id, fid);
    if (!folder) fail(404, "文件夹不存在了");
    // Rename or move is decided by which key is present: {"parentId": null} moves to the root.
    if (in.contains("name")) {
      auto name = folder_name(ctx);
      require_unique_name(ctx, space.id, folder->opt_str(2), name, fid);
      ctx.svc.db.exec("UPDATE folders SET name = ?, updated_at = ? WHERE id = ?",
                      {name, ctx.now, fid});
    } else if (in.contains("parentId")) {
      auto parent = parent_from(ctx, space.id);
      if (inside(ctx.svc, space.id, fid, parent)) fail(409, "不能把文件夹移到它自己里面");
      require_unique_name(ctx, space.id, parent, folder->str(1), fid);
      ctx.svc.db.exec("UPDATE folders SET parent_id = ?, updated_at = ? WHERE id = ?",
                      {sql_opt(parent), ctx.now, fid});
    } else {
      fail(400, "缺少字段 name 或 parentId");
    }
    answer = with_envelope(folder_json(*find_folder(ctx.svc, space.id, fid)), "folder");
  });
  return answer;
}

json delete_folder(Ctx& ctx) {
  auto space = require_space(ctx, ctx.params[0], kLive);
  const auto& fid = ctx.params[1];
  auto& db = ctx.svc.db;
  db.transaction([&] {
    if (!find_folder(ctx.svc, space.id, fid)) fail(404, "文件夹不存在了");
    auto busy = db.query_one(
        "SELECT (SELECT COUNT(*) FROM folders WHERE space_id = ? AND parent_id = ?) +"
        " (SELECT COUNT(*) FROM works WHERE space_id = ? AND folder_id = ? AND deleted_at IS NULL)",
        {space.id, fid, space.id, fid});
    if (busy->i64(0) > 0) fail(409, "文件夹里还有东西，只能删除空文件夹");
    // Binned works of the folder wait at the root, where a restore puts them anyway.
    db.exec("UPDATE works SET folder_id = NULL WHERE space_id = ? AND folder_id = ?",
            {space.id, fid});
    db.exec("DELETE FROM folders WHERE id = ?", {fid});
  });
  return json::object();
}

}  // namespace

void add_folder_routes(std::vector<Route>& r) {
  r.push_back({"POST", "spaces/:sid/folders", Access::Named, create_folder});
  r.push_back({"PUT", "spaces/:sid/folders/:fid", Access::Named, change_folder});
  r.push_back({"DELETE", "spaces/:sid/folders/:fid", Access::Named, delete_folder});
}

}  // namespace kvc
