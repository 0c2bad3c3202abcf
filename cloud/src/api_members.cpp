// Members of a public space: the list, removal and leaving, handing over ownership.
#include "records.hpp"
#include "text.hpp"

namespace kvc {

namespace {

json list_members(Ctx& ctx) {
  auto space = require_space(ctx, ctx.params[0], kMember);
  json members = json::array();
  // The owner comes first through the boolean sort key, then by join time, with rowid breaking
  // ties.
  auto rows = ctx.svc.db.query(
      "SELECT m.user_id, u.nickname, u.tail, u.deleted_at, m.joined_at FROM members m"
      " JOIN users u ON u.id = m.user_id WHERE m.space_id = ?"
      " ORDER BY m.user_id = ? DESC, m.joined_at, m.rowid",
      {space.id, space.owner_id});
  for (auto& r : rows)
    members.push_back({{"id", r.str(0)},
                       {"name", r.is_null(1) || !r.is_null(3) ? json(nullptr) : json(r.str(1))},
                       {"tail", r.str(2)},
                       {"owner", r.str(0) == space.owner_id},
                       {"joinedAt", iso_time(r.i64(4))}});
  return {{"members", members}};
}

bool is_member(Services& svc, const std::string& sid, const std::string& uid) {
  return svc.db.query_one("SELECT 1 FROM members WHERE space_id = ? AND user_id = ?", {sid, uid})
      .has_value();
}

json remove_member(Ctx& ctx) {
  const auto& uid = ctx.params[1];
  const bool self = uid == ctx.me().id;
  // Leaving needs only membership; removing someone else needs the owner of a live space. The
  // owner can be neither removed nor leave.
  auto space = require_space(ctx, ctx.params[0], self ? kMember : kOwner | kLive);
  if (uid == space.owner_id)
    fail(403, self ? "所有者不能退出空间，可以先转让或者删除空间" : "不能移除空间的所有者");
  if (!is_member(ctx.svc, space.id, uid)) fail(404, "这个成员已经不在空间里了");
  // Works the member uploaded stay in the space.
  ctx.svc.db.transaction([&] { leave_space_for(ctx.svc, space.id, uid, ctx.now); });
  return json::object();
}

json transfer_space(Ctx& ctx) {
  auto space = require_space(ctx, ctx.params[0], kOwner | kLive | kShared);
  auto to = field_id(ctx.input(), "userId");
  if (!to) fail(400, "缺少字段 userId");
  if (*to == ctx.me().id) fail(400, "不能转让给自己");
  // Membership is checked again inside the transaction, where the owner change is written.
  ctx.svc.db.transaction([&] {
    if (!is_member(ctx.svc, space.id, *to)) fail(404, "对方已经不在空间里了");
    const Tier& tier = owner_tier(ctx.svc, *to);
    // The receiver's own tier decides whether one more public space fits.
    if (count_shared_owned(ctx.svc, *to) >= tier.max_shared_spaces)
      fail(403, "对方的公共空间数量已满，不能转让");
    // Only owner_id changes: the former owner keeps a member row and is listed as an ordinary
    // member.
    ctx.svc.db.exec("UPDATE spaces SET owner_id = ? WHERE id = ?", {*to, space.id});
  });
  return json::object();
}

}  // namespace

void add_member_routes(std::vector<Route>& r) {
  r.push_back({"GET", "spaces/:sid/members", Access::Named, list_members});
  r.push_back({"DELETE", "spaces/:sid/members/:uid", Access::Named, remove_member});
  r.push_back({"POST", "spaces/:sid/transfer", Access::Named, transfer_space});
}

}  // namespace kvc
