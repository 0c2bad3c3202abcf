// Invitation codes of public spaces: the owner's current code, and joining with one.
#include "crypto.hpp"
#include "records.hpp"
#include "text.hpp"

namespace kvc {

namespace {

// Turns a row in current_invite's column order (code, created_at, expires_at, uses) into the
// client's view; a null expiry is sent as JSON null, meaning the code never expires.
json invite_json(Services& svc, const Row& r) {
  // The link must hold no other run of eight digits: the client takes the first one it finds.
  return {{"code", r.str(0)},
          {"url", svc.origin + "/cut-join/" + r.str(0)},
          {"expiresAt", r.is_null(2) ? json(nullptr) : json(iso_time(r.i64(2)))},
          {"uses", r.i64(3)}};
}

// The code that has not been voided; new_invite voids every code of the space before adding one,
// so this is the single code it made.
std::optional<Row> current_invite(Services& svc, const std::string& sid) {
  return svc.db.query_one(
      "SELECT code, created_at, expires_at, uses FROM invites WHERE space_id = ? AND voided = 0",
      {sid});
}

// A missing or null "days" means no expiry; only the integers 1, 7 and 30 are accepted, so days 7
// gives now + 7 × kDayMs, while a string such as "7" or any other number is refused.
std::optional<int64_t> expiry_from(Ctx& ctx) {
  auto& in = ctx.input();
  auto it = in.find("days");
  if (it == in.end() || it->is_null()) return std::nullopt;
  if (it->is_number_integer()) {
    auto d = it->get<int64_t>();
    if (d == 1 || d == 7 || d == 30) return ctx.now + d * kDayMs;
  }
  fail(400, "有效期只能是 1 天、7 天、30 天或者不限");
}

// A space without a live code answers {"invite": null} rather than a 404, unlike change_invite.
json get_invite(Ctx& ctx) {
  auto space = require_space(ctx, ctx.params[0], kOwner | kShared);
  auto r = current_invite(ctx.svc, space.id);
  return {{"invite", r ? invite_json(ctx.svc, *r) : json(nullptr)}};
}

json new_invite(Ctx& ctx) {
  auto space = require_space(ctx, ctx.params[0], kOwner | kLive | kShared);
  auto expires = expiry_from(ctx);
  auto& db = ctx.svc.db;
  db.transaction([&] {
    // Voiding and inserting in one transaction keeps a single live code per space even when two
    // requests overlap.
    db.exec("UPDATE invites SET voided = 1 WHERE space_id = ?", {space.id});
    for (;;) {
      auto code = random_digits(8);
      // Codes of voided invitations still match here, so a code once issued is never handed out
      // again.
      if (db.query_one("SELECT 1 FROM invites WHERE code = ?", {code})) continue;
      db.exec("INSERT INTO invites (code, space_id, created_at, expires_at) VALUES (?, ?, ?, ?)",
              {code, space.id, ctx.now, sql_opt(expires)});
      break;
    }
  });
  return {{"invite", invite_json(ctx.svc, *current_invite(ctx.svc, space.id))}};
}

// Only the expiry changes; code and use count stay. Leaving out "days" makes the current code
// unlimited.
json change_invite(Ctx& ctx) {
  auto space = require_space(ctx, ctx.params[0], kOwner | kLive | kShared);
  auto expires = expiry_from(ctx);
  auto r = current_invite(ctx.svc, space.id);
  if (!r) fail(404, "还没有邀请码");
  ctx.svc.db.exec("UPDATE invites SET expires_at = ? WHERE code = ?",
                  {sql_opt(expires), r->str(0)});
  return {{"invite", invite_json(ctx.svc, *current_invite(ctx.svc, space.id))}};
}

// What usable_invite hands to preview and join; space.role is the caller's role in that space,
// empty when the caller is not a member.
struct Invitation {
  std::string code;
  int64_t created_at = 0;
  std::optional<int64_t> expires_at;
  SpaceRec space;
};

// The live invitation behind a code, after the checks shared by preview and join.
Invitation usable_invite(Ctx& ctx) {
  // Limited per user to make guessing codes slow: the per-minute figure is passed as it is and
  // spread over 60 seconds, so 30 a minute becomes 0.5 a second.
  auto& cfg = ctx.svc.cfg;
  if (!ctx.svc.limiter.allow("inv:" + ctx.me().id, cfg.invite_lookups_per_minute,
                             cfg.invite_lookups_per_minute / 60.0, ctx.now))
    fail(429, "操作太频繁，请稍后再试");
  // Codes of binned spaces and of private spaces never match, even when not voided.
  auto r = ctx.svc.db.query_one(
      "SELECT i.code, i.created_at, i.expires_at, i.space_id FROM invites i"
      " JOIN spaces s ON s.id = i.space_id"
      " WHERE i.code = ? AND i.voided = 0 AND s.deleted_at IS NULL AND s.kind = 'shared'",
      {ctx.params[0]});
  if (!r) fail(404, "邀请码不对，或者已经作废了");
  // The join above has just found the space, so find_space is taken to return it; it also supplies
  // the caller's role.
  Invitation inv{r->str(0), r->i64(1), r->opt_i64(2), *find_space(ctx.svc, r->str(3), ctx.me().id)};
  // An expiry equal to now already counts as expired.
  if (inv.expires_at && *inv.expires_at <= ctx.now) fail(410, "邀请码已经过期了，请找所有者要新的");
  if (!inv.space.enabled) fail(403, "这个空间被站长停用了，只能查看和下载。");
  return inv;
}

int64_t member_count(Services& svc, const std::string& sid) {
  return svc.db.query_one("SELECT COUNT(*) FROM members WHERE space_id = ?", {sid})->i64(0);
}

json preview_invite(Ctx& ctx) {
  auto inv = usable_invite(ctx);
  MemberRefs refs(ctx.svc);
  json space{{"id", inv.space.id},
             {"name", inv.space.name},
             {"owner", refs(inv.space.owner_id)},
             {"members", member_count(ctx.svc, inv.space.id)},
             {"maxMembers", owner_tier(ctx.svc, inv.space.owner_id).max_members}};
  return {{"space", space},
          {"joined", !inv.space.role.empty()},
          {"expiresAt", inv.expires_at ? json(iso_time(*inv.expires_at)) : json(nullptr)}};
}

json join_invite(Ctx& ctx) {
  auto& db = ctx.svc.db;
  Invitation inv;
  db.transaction([&] {
    inv = usable_invite(ctx);
    // Returning from the lambda ends the transaction with nothing written, and the caller still
    // gets the space back.
    if (!inv.space.role.empty()) return;  // already in: joining again changes nothing
    auto removed =
        db.query_one("SELECT removed_at FROM removals WHERE space_id = ? AND user_id = ?",
                     {inv.space.id, ctx.me().id});
    // A removal at or after the code's creation bars the user: removed at 100 with a code made at
    // 90 is refused, while a new code made at 120 lets them back in.
    if (removed && removed->i64(0) >= inv.created_at)
      fail(403, "这个邀请码对你已经失效了，请找所有者要新的");
    // The count includes the owner's own member row, so a tier limit of 5 leaves room for four
    // others.
    if (member_count(ctx.svc, inv.space.id) >= owner_tier(ctx.svc, inv.space.owner_id).max_members)
      fail(409, "这个空间人满了");
    db.exec("INSERT INTO members (space_id, user_id, joined_at) VALUES (?, ?, ?)",
            {inv.space.id, ctx.me().id, ctx.now});
    // Only real joins are counted; repeat joins return earlier.
    db.exec("UPDATE invites SET uses = uses + 1 WHERE code = ?", {inv.code});
  });
  return with_envelope({{"id", inv.space.id}, {"name", inv.space.name}}, "space");
}

}  // namespace

void add_invite_routes(std::vector<Route>& r) {
  r.push_back({"GET", "spaces/:sid/invite", Access::Named, get_invite});
  r.push_back({"POST", "spaces/:sid/invite", Access::Named, new_invite});
  r.push_back({"PUT", "spaces/:sid/invite", Access::Named, change_invite});
  r.push_back({"GET", "invites/:code", Access::Named, preview_invite});
  r.push_back({"POST", "invites/:code/join", Access::Named, join_invite});
}

}  // namespace kvc
