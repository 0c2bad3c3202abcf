// Spaces: the list, creation, the current space with its folders and works, rename, bin, restore.
#include "crypto.hpp"
#include "records.hpp"
#include "text.hpp"

namespace kvc {

namespace {

SpaceRec space_from(const Row& r, const std::string& role) {
  return SpaceRec{r.str(0),      r.str(1), r.str(2),     r.str(3),
                  r.i64(4) != 0, r.i64(5), r.opt_i64(6), role};
}

constexpr const char* kSpaceColumns =
    "s.id, s.name, s.kind, s.owner_id, s.enabled, s.created_at, s.deleted_at";

json list_spaces(Ctx& ctx) {
  auto& db = ctx.svc.db;
  const auto& uid = ctx.me().id;
  json spaces = json::array();
  // Private first, then owned public spaces (the binned ones too, so they can be restored),
  // then joined spaces: the client opens the first live one by default.
  auto owned = db.query(std::string("SELECT ") + kSpaceColumns +
                            " FROM spaces s WHERE s.owner_id = ?"
                            " ORDER BY s.kind = 'private' DESC, s.created_at, s.rowid",
                        {uid});
  for (auto& r : owned) spaces.push_back(space_summary(space_from(r, "owner")));
  auto joined = db.query(std::string("SELECT ") + kSpaceColumns +
                             " FROM members m JOIN spaces s ON s.id = m.space_id"
                             " WHERE m.user_id = ? AND s.owner_id <> ? AND s.deleted_at IS NULL"
                             " ORDER BY m.joined_at, m.rowid",
                         {uid, uid});
  for (auto& r : joined) spaces.push_back(space_summary(space_from(r, "member")));
  return {{"spaces", spaces}, {"plan", plan_json(ctx.svc.cfg.tier(ctx.me().tier))}};
}

json create_space(Ctx& ctx) {
  auto name = clean_name(field_string(ctx.input(), "name"), 20);
  if (!name) fail(400, "空间名称要 1～20 个字");
  auto& db = ctx.svc.db;
  auto sid = random_id();
  json answer;
  // The answer is read inside the transaction: a database lost after the commit would otherwise
  // turn a stored space into a refusal, and a retry into a second space.
  db.transaction([&] {
    const Tier& tier = ctx.svc.cfg.tier(ctx.me().tier);
    if (count_shared_owned(ctx.svc, ctx.me().id) >= tier.max_shared_spaces)
      fail(403, "公共空间数量已满");
    db.exec(
        "INSERT INTO spaces (id, name, kind, owner_id, enabled, created_at)"
        " VALUES (?, ?, 'shared', ?, 1, ?)",
        {sid, *name, ctx.me().id, ctx.now});
    db.exec("INSERT INTO members (space_id, user_id, joined_at) VALUES (?, ?, ?)",
            {sid, ctx.me().id, ctx.now});
    MemberRefs refs(ctx.svc);
    answer = with_envelope(space_detail(ctx.svc, require_space(ctx, sid, kMember), refs), "space");
  });
  return answer;
}

json get_space(Ctx& ctx) {
  auto space = require_space(ctx, ctx.params[0], kMember);
  auto& db = ctx.svc.db;
  MemberRefs refs(ctx.svc);
  json folders = json::array(), works = json::array();
  for (auto& r : db.query(std::string("SELECT ") + kFolderColumns +
                              " FROM folders WHERE space_id = ? ORDER BY seq",
                          {space.id}))
    folders.push_back(folder_json(r));
  for (auto& r : db.query(
           std::string("SELECT ") + kWorkColumns + " FROM works WHERE space_id = ? ORDER BY seq",
           {space.id}))
    works.push_back(work_json(r, refs));
  return {{"space", space_detail(ctx.svc, space, refs)}, {"folders", folders}, {"works", works}};
}

json space_info(Ctx& ctx) {
  MemberRefs refs(ctx.svc);
  return with_envelope(space_detail(ctx.svc, require_space(ctx, ctx.params[0], kMember), refs),
                       "space");
}

json rename_space(Ctx& ctx) {
  auto space = require_space(ctx, ctx.params[0], kOwner | kLive);
  auto name = clean_name(field_string(ctx.input(), "name"), 20);
  if (!name) fail(400, "空间名称最多 20 个字");
  ctx.svc.db.exec("UPDATE spaces SET name = ? WHERE id = ?", {*name, space.id});
  return json::object();
}

json delete_space(Ctx& ctx) {
  // Deleting only bins the space, which the operator can undo, so a disabled space may go too.
  auto space = require_space(ctx, ctx.params[0], kOwner | kShared);
  ctx.svc.db.transaction([&] {
    ctx.svc.db.exec("UPDATE spaces SET deleted_at = ? WHERE id = ?", {ctx.now, space.id});
    ctx.svc.db.exec("UPDATE invites SET voided = 1 WHERE space_id = ?", {space.id});
  });
  return json::object();
}

json restore_space(Ctx& ctx) {
  auto& db = ctx.svc.db;
  db.transaction([&] {
    auto s = find_space(ctx.svc, ctx.params[0], ctx.me().id);
    if (!s || s->role != "owner") fail(404, "这个空间不存在了");
    if (!s->deleted_at) return;  // already live
    const Tier& tier = owner_tier(ctx.svc, s->owner_id);
    if (s->kind == "shared" && count_shared_owned(ctx.svc, s->owner_id) >= tier.max_shared_spaces)
      fail(403, "公共空间数量已满，先删掉一个再恢复");
    // The old invitation stays void: members must be invited again.
    db.exec("UPDATE spaces SET deleted_at = NULL WHERE id = ?", {s->id});
  });
  return json::object();
}

}  // namespace

void add_space_routes(std::vector<Route>& r) {
  r.push_back({"GET", "spaces", Access::Named, list_spaces});
  r.push_back({"POST", "spaces", Access::Named, create_space});
  r.push_back({"GET", "spaces/:sid", Access::Named, get_space});
  r.push_back({"GET", "spaces/:sid/info", Access::Named, space_info});
  r.push_back({"PUT", "spaces/:sid", Access::Named, rename_space});
  r.push_back({"DELETE", "spaces/:sid", Access::Named, delete_space});
  r.push_back({"POST", "spaces/:sid/restore", Access::Named, restore_space});
}

}  // namespace kvc
