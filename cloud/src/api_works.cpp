// Works of a space: registration, lookup, rename and move, the recycle bin and purging.
#include "crypto.hpp"
#include "records.hpp"
#include "sweeper.hpp"
#include "text.hpp"

namespace kvc {

namespace {

// Finds binned works too; callers that need a live work check column 7, the deletion time.
std::optional<Row> find_work(Services& svc, const std::string& sid, const std::string& wid) {
  return svc.db.query_one(
      std::string("SELECT ") + kWorkColumns + " FROM works WHERE space_id = ? AND id = ?",
      {sid, wid});
}

// Dereferences the lookup, so the work must exist when this is called.
json work_answer(Ctx& ctx, const std::string& sid, const std::string& wid) {
  MemberRefs refs(ctx.svc);
  return with_envelope(work_json(*find_work(ctx.svc, sid, wid), refs), "work");
}

std::string work_name(Ctx& ctx) {
  auto name = clean_name(field_string(ctx.input(), "name"), 100);
  if (!name) fail(400, "作品名称要 1～100 个字");
  return *name;
}

// The folder a request names: nothing for the root; 404 exactly when the folder is gone,
// which the client answers by retrying at the root.
std::optional<std::string> folder_from(Ctx& ctx, const std::string& sid) {
  auto folder = field_id(ctx.input(), "folderId");
  if (folder &&
      !ctx.svc.db.query_one("SELECT 1 FROM folders WHERE space_id = ? AND id = ?", {sid, *folder}))
    fail(404, "文件夹不存在了");
  return folder;
}

// A new work starts at version 0 and size 0 until its first commit.
json create_work(Ctx& ctx) {
  auto space = require_space(ctx, ctx.params[0], kLive);
  auto name = work_name(ctx);
  auto wid = random_id();
  ctx.svc.db.transaction([&] {
    // The folder is checked inside the transaction, so the insert cannot point at a folder removed
    // in the meantime.
    auto folder = folder_from(ctx, space.id);
    ctx.svc.db.exec(
        "INSERT INTO works (id, space_id, folder_id, name, version, size, created_at, updated_at,"
        " updated_by) VALUES (?, ?, ?, ?, 0, 0, ?, ?, ?)",
        {wid, space.id, sql_opt(folder), name, ctx.now, ctx.now, ctx.me().id});
  });
  return work_answer(ctx, space.id, wid);
}

json get_work(Ctx& ctx) {
  auto space = require_space(ctx, ctx.params[0], kMember);
  if (!find_work(ctx.svc, space.id, ctx.params[1])) fail(404, "作品不存在了");
  return work_answer(ctx, space.id, ctx.params[1]);
}

json change_work(Ctx& ctx) {
  auto space = require_space(ctx, ctx.params[0], kLive);
  const auto& wid = ctx.params[1];
  auto& in = ctx.input();
  ctx.svc.db.transaction([&] {
    auto work = find_work(ctx.svc, space.id, wid);
    if (!work || !work->is_null(7)) fail(404, "作品不存在了，或者在回收站里");
    // Neither changes version, updatedAt or updatedBy: those describe the newest version.
    if (in.contains("name")) {
      ctx.svc.db.exec("UPDATE works SET name = ? WHERE id = ?", {work_name(ctx), wid});
    } else if (in.contains("folderId")) {
      ctx.svc.db.exec("UPDATE works SET folder_id = ? WHERE id = ?",
                      {sql_opt(folder_from(ctx, space.id)), wid});
    } else {
      fail(400, "缺少字段 name 或 folderId");
    }
  });
  return work_answer(ctx, space.id, wid);
}

// Only "1" or "true" purge; any other value, or none, moves the work to the bin.
bool purge_requested(const httplib::Request& req) {
  auto v = req.get_param_value("purge");
  return v == "1" || v == "true";
}

json delete_work(Ctx& ctx) {
  auto space = require_space(ctx, ctx.params[0], kLive);
  const auto& wid = ctx.params[1];
  auto work = find_work(ctx.svc, space.id, wid);
  if (!work) fail(404, "作品不存在了");
  // Purging works on live and binned works alike; the answer reports the size column read before
  // the purge.
  if (purge_requested(ctx.req)) {
    purge_works(ctx.svc, {wid});
    return {{"freed", work->i64(4)}};
  }
  // Binned works keep counting in the space's usage until purged.
  ctx.svc.db.exec("UPDATE works SET deleted_at = ? WHERE id = ? AND deleted_at IS NULL",
                  {ctx.now, wid});
  return json::object();
}

json restore_work(Ctx& ctx) {
  auto space = require_space(ctx, ctx.params[0], kLive);
  const auto& wid = ctx.params[1];
  ctx.svc.db.transaction([&] {
    auto work = find_work(ctx.svc, space.id, wid);
    if (!work) fail(404, "作品不存在了");
    // A restored work returns to its folder when that folder still exists and otherwise to the
    // root; a work that was never binned only has its folder checked the same way.
    ctx.svc.db.exec(
        "UPDATE works SET deleted_at = NULL, folder_id = CASE WHEN folder_id IS NULL OR"
        " EXISTS (SELECT 1 FROM folders f WHERE f.id = works.folder_id) THEN folder_id END"
        " WHERE id = ?",
        {wid});
  });
  return work_answer(ctx, space.id, wid);
}

}  // namespace

void add_work_routes(std::vector<Route>& r) {
  r.push_back({"POST", "spaces/:sid/works", Access::Named, create_work});
  r.push_back({"GET", "spaces/:sid/works/:wid", Access::Named, get_work});
  r.push_back({"PUT", "spaces/:sid/works/:wid", Access::Named, change_work});
  r.push_back({"DELETE", "spaces/:sid/works/:wid", Access::Named, delete_work});
  r.push_back({"POST", "spaces/:sid/works/:wid/restore", Access::Named, restore_work});
}

}  // namespace kvc
