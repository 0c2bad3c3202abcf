/*
 * Reads users, spaces, folders and works through svc.db and shapes them into the JSON records the
 * API returns. find_space works out the caller's role in the same query. require_space turns a
 * missing, deleted or forbidden space into an HTTP failure before a handler uses it. MemberRefs
 * caches one reference per user id for as long as the object lives, so a listing of many works
 * queries each distinct editor once.
 */
#include "records.hpp"

#include "text.hpp"

namespace kvc {

std::optional<UserRec> load_user(Services& svc, const std::string& id) {
  auto r = svc.db.query_one(
      "SELECT id, phone, tail, nickname, tier, deleted_at FROM users WHERE id = ?", {id});
  if (!r) return std::nullopt;
  auto tier = r->str(4);
  // A blank tier, or one no longer in the configuration, falls back to the default, so a user
  // always resolves to a configured plan.
  if (tier.empty() || !svc.cfg.tiers.count(tier)) tier = svc.cfg.default_tier;
  // Column 5 only sets the deleted flag; the deletion time itself is not kept in the record.
  return UserRec{r->str(0), r->opt_str(1), r->str(2), r->opt_str(3), tier, !r->is_null(5)};
}

json plan_json(const Tier& t) {
  return {{"name", t.name},
          {"maxSharedSpaces", t.max_shared_spaces},
          {"quota", t.quota},
          {"maxMembers", t.max_members}};
}

json user_json(Services& svc, const UserRec& u) {
  return {{"id", u.id},
          {"nickname", u.nickname ? json(*u.nickname) : json(nullptr)},
          {"phone", u.phone.value_or("")},
          {"plan", plan_json(svc.cfg.tier(u.tier))}};
}

json MemberRefs::operator()(const std::optional<std::string>& user_id) {
  // Absent or empty ids give null without a query and are not cached.
  if (!user_id || user_id->empty()) return nullptr;
  auto it = cache_.find(*user_id);
  if (it != cache_.end()) return it->second;
  json ref = nullptr;
  if (auto r = svc_.db.query_one("SELECT nickname, tail, deleted_at FROM users WHERE id = ?",
                                 {*user_id})) {
    // A deleted user keeps id and tail but loses the name, so their past edits still show a
    // reference, without the nickname.
    bool gone = !r->is_null(2);
    ref = {{"id", *user_id},
           {"name", gone || r->is_null(0) ? json(nullptr) : json(r->str(0))},
           {"tail", r->str(1)}};
  }
  // Unknown ids are cached as null too, so a repeated miss costs no further query.
  cache_.emplace(*user_id, ref);
  return ref;
}

std::optional<SpaceRec> find_space(Services& svc, const std::string& sid,
                                   const std::string& caller_id) {
  // The subquery counts the caller's membership rows, so the role comes back in the same round
  // trip: ownership wins over membership, and neither leaves role empty.
  auto r = svc.db.query_one(
      "SELECT s.id, s.name, s.kind, s.owner_id, s.enabled, s.created_at, s.deleted_at,"
      " (SELECT COUNT(*) FROM members m WHERE m.space_id = s.id AND m.user_id = ?)"
      " FROM spaces s WHERE s.id = ?",
      {caller_id, sid});
  if (!r) return std::nullopt;
  SpaceRec s{r->str(0),      r->str(1), r->str(2),     r->str(3),
             r->i64(4) != 0, r->i64(5), r->opt_i64(6), ""};
  if (s.owner_id == caller_id)
    s.role = "owner";
  else if (r->i64(7) > 0)
    s.role = "member";
  return s;
}

SpaceRec require_space(Ctx& ctx, const std::string& sid, unsigned need) {
  auto s = find_space(ctx.svc, sid, ctx.me().id);
  // An empty role means the caller is not a member; it gets the same 404 as a space that does not
  // exist or was deleted.
  if (!s || s->deleted_at || s->role.empty()) fail(404, "这个空间不存在，或者你已经不在里面了");
  if ((need & kOwner) && s->role != "owner") fail(403, "只有空间的所有者可以这样做");
  if ((need & kShared) && s->kind == "private")
    fail(403, "私人空间只有你自己，不能邀请别人、不能删除。");
  if ((need & kLive) && !s->enabled) fail(403, "这个空间被站长停用了，只能查看和下载。");
  return *s;
}

const Tier& owner_tier(Services& svc, const std::string& owner_id) {
  auto r = svc.db.query_one("SELECT tier FROM users WHERE id = ?", {owner_id});
  // A missing user row falls back to the default tier rather than failing.
  return svc.cfg.tier(r ? r->str(0) : svc.cfg.default_tier);
}

int64_t space_used(Services& svc, const std::string& sid) {
  auto r = svc.db.query_one("SELECT COALESCE(SUM(size), 0) FROM works WHERE space_id = ?", {sid});
  return r ? r->i64(0) : 0;
}

int64_t count_shared_owned(Services& svc, const std::string& user_id) {
  auto r = svc.db.query_one(
      "SELECT COUNT(*) FROM spaces WHERE owner_id = ? AND kind = 'shared' AND deleted_at IS NULL",
      {user_id});
  return r ? r->i64(0) : 0;
}

json space_summary(const SpaceRec& s) {
  return {{"id", s.id},
          {"name", s.name},
          {"kind", s.kind},
          {"role", s.role},
          {"enabled", s.enabled},
          {"deletedAt", s.deleted_at ? json(iso_time(*s.deleted_at)) : json(nullptr)}};
}

json space_detail(Services& svc, const SpaceRec& s, MemberRefs& refs) {
  auto j = space_summary(s);
  const Tier& tier = owner_tier(svc, s.owner_id);
  bool priv = s.kind == "private";
  auto members = svc.db.query_one("SELECT COUNT(*) FROM members WHERE space_id = ?", {s.id});
  j["quota"] = tier.quota;
  j["used"] = space_used(svc, s.id);
  // A private space always reports one member and a cap of one; for a shared space, 1 is used only
  // if the count query returns no row.
  j["members"] = priv ? 1 : (members ? members->i64(0) : 1);
  j["maxMembers"] = priv ? 1 : tier.max_members;
  j["owner"] = refs(s.owner_id);
  j["plan"] = tier.name;
  return j;
}

json folder_json(const Row& r) {
  return {{"id", r.str(0)},
          {"name", r.str(1)},
          {"parentId", r.is_null(2) ? json(nullptr) : json(r.str(2))},
          {"updatedAt", iso_time(r.i64(3))}};
}

json work_json(const Row& r, MemberRefs& refs) {
  return {{"id", r.str(0)},
          {"name", r.str(1)},
          {"folderId", r.is_null(2) ? json(nullptr) : json(r.str(2))},
          {"version", r.i64(3)},
          {"size", r.i64(4)},
          {"updatedAt", iso_time(r.i64(5))},
          {"updatedBy", refs(r.opt_str(6))},
          {"deletedAt", r.is_null(7) ? json(nullptr) : json(iso_time(r.i64(7)))}};
}

// Example: record {"id":"a"} with key "work" gives {"id":"a","work":{"id":"a"}}; the copy is taken
// first, because record is then moved into out.
json with_envelope(json record, const char* key) {
  json out = record;
  out[key] = std::move(record);
  return out;
}

}  // namespace kvc
