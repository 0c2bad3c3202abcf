// Sign-in by SMS code, tokens, the user record and account deletion.
#include "crypto.hpp"
#include "records.hpp"
#include "text.hpp"
#include "tokens.hpp"

namespace kvc {

namespace {

// The phone is hashed together with the code, so the same four digits sent to two phones give
// different stored hashes; only this hash is stored and compared, never the code.
std::string code_hash(const std::string& phone, const std::string& code) {
  return hex(sha256(phone + ":" + code));
}

void check_code_limits(Ctx& ctx, const std::string& phone) {
  auto& cfg = ctx.svc.cfg;
  auto& db = ctx.svc.db;
  if (auto last = db.query_one("SELECT sent_at FROM sms_codes WHERE phone = ?", {phone})) {
    // Example: sent at 10000 ms with a 60000 ms interval and now at 30000 ms gives a wait of 40000
    // ms and "40 秒"; adding 999 rounds up, so 1 ms left still reads as 1 second.
    int64_t wait = last->i64(0) + cfg.code_interval_ms - ctx.now;
    if (wait > 0) fail(429, "请 " + std::to_string((wait + 999) / 1000) + " 秒后再获取");
  }
  // The counts come from the sms_sent log, which gains a row per code, unlike sms_codes, which
  // keeps one row per phone; the windows slide, one day per phone and one hour per IP.
  auto per_phone = db.query_one("SELECT COUNT(*) FROM sms_sent WHERE phone = ? AND sent_at > ?",
                                {phone, ctx.now - kDayMs});
  auto per_ip = db.query_one("SELECT COUNT(*) FROM sms_sent WHERE ip = ? AND sent_at > ?",
                             {ctx.client_ip, ctx.now - kHourMs});
  if (per_phone->i64(0) >= cfg.codes_per_phone_per_day ||
      per_ip->i64(0) >= cfg.codes_per_ip_per_hour)
    fail(429, "操作太频繁，请稍后再试");
}

json request_code(Ctx& ctx) {
  auto& in = ctx.input();
  auto phone = field_string(in, "phone");
  if (!valid_phone(phone)) fail(400, "手机号不对");
  // A missing or non-string captcha becomes an empty string and is still passed to the verifier,
  // which decides whether to accept it.
  auto captcha =
      in.contains("captcha") && in["captcha"].is_string() ? in["captcha"].get<std::string>() : "";
  if (!ctx.svc.captcha.verify(captcha, ctx.client_ip)) fail(400, "安全验证没通过，请再试一次");
  std::string code;
  // The limit checks and both writes run in one transaction, so a code is stored and logged
  // together with the checks that allowed it.
  ctx.svc.db.transaction([&] {
    check_code_limits(ctx, phone);
    // A new code replaces the previous one: only the latest is accepted. It never repeats the
    // code it replaces, so the older message can never be mistaken for the newer one.
    auto previous =
        ctx.svc.db.query_one("SELECT code_hash FROM sms_codes WHERE phone = ?", {phone});
    // Four random digits give 10000 possible codes; the loop draws again only while the new code
    // hashes the same as the one it replaces.
    do code = random_digits(4);
    while (previous && code_hash(phone, code) == previous->str(0));
    ctx.svc.db.exec(
        "INSERT INTO sms_codes (phone, code_hash, sent_at, expires_at, attempts, used)"
        " VALUES (?, ?, ?, ?, 0, 0) ON CONFLICT (phone) DO UPDATE SET code_hash = "
        "excluded.code_hash,"
        " sent_at = excluded.sent_at, expires_at = excluded.expires_at, attempts = 0, used = 0",
        {phone, code_hash(phone, code), ctx.now, ctx.now + ctx.svc.cfg.code_ttl_ms});
    ctx.svc.db.exec("INSERT INTO sms_sent (phone, ip, sent_at) VALUES (?, ?, ?)",
                    {phone, ctx.client_ip, ctx.now});
  });
  // The message is sent after the transaction, so a failed send still leaves the new code stored
  // and counted toward the limits; the client gets a 502.
  if (!ctx.svc.sms.send(phone, code)) fail(502, "短信发送失败，请稍后再试");
  // The interval goes to the client in whole seconds.
  return {{"interval", ctx.svc.cfg.code_interval_ms / 1000}};
}

// Consumes the code; fails with the message the sign-in form reacts to.
void consume_code(Ctx& ctx, const std::string& phone, const std::string& code) {
  auto& db = ctx.svc.db;
  constexpr const char* kStale = "验证码已失效，请重新获取";
  // A refusal is kept here and thrown only once the transaction has returned, so the transaction
  // body itself finishes normally and the attempt count written below is kept.
  std::optional<ApiError> refusal;
  db.transaction([&] {
    auto r = db.query_one(
        "SELECT code_hash, expires_at, attempts, used FROM sms_codes WHERE phone = ?", {phone});
    // Refused as stale when there is no code, it was already used, its expiry is at or before now,
    // or its attempts have reached the maximum.
    if (!r || r->i64(3) != 0 || r->i64(1) <= ctx.now ||
        r->i64(2) >= ctx.svc.cfg.code_max_attempts) {
      refusal = ApiError{400, kStale, nullptr};
      return;
    }
    if (!equal_constant_time(code_hash(phone, code), r->str(0))) {
      // The attempt is counted even though the request fails, so it is committed.
      db.exec("UPDATE sms_codes SET attempts = attempts + 1 WHERE phone = ?", {phone});
      // Example: with a maximum of 5 and 4 earlier misses, 4 + 1 >= 5 gives the "too many"
      // message, and the next request is refused as stale by the check above.
      bool exhausted = r->i64(2) + 1 >= ctx.svc.cfg.code_max_attempts;
      refusal = ApiError{400, exhausted ? "验证码错了太多次，请重新获取" : "验证码不对", nullptr};
      return;
    }
    // Marking the code used makes a second sign-in with the same code fail as stale.
    db.exec("UPDATE sms_codes SET used = 1 WHERE phone = ?", {phone});
  });
  if (refusal) throw *refusal;
}

std::string user_for_phone(Ctx& ctx, const std::string& phone) {
  std::string id;
  ctx.svc.db.transaction([&] {
    if (auto r = ctx.svc.db.query_one("SELECT id FROM users WHERE phone = ?", {phone})) {
      id = r->str(0);
      return;
    }
    // Finding or creating the user happens in one transaction; tail is the phone's last four
    // digits, which relies on valid_phone having passed so the phone has at least four characters.
    id = random_id();
    ctx.svc.db.exec("INSERT INTO users (id, phone, tail, created_at) VALUES (?, ?, ?, ?)",
                    {id, phone, phone.substr(phone.size() - 4), ctx.now});
  });
  return id;
}

json sign_in(Ctx& ctx) {
  auto& in = ctx.input();
  auto phone = field_string(in, "phone");
  auto code = field_string(in, "code");
  if (!valid_phone(phone)) fail(400, "手机号不对");
  // The code must be exactly four ASCII digits, matching what random_digits(4) produces.
  if (code.size() != 4 || code.find_first_not_of("0123456789") != std::string::npos)
    fail(400, "验证码是 4 位数字");
  // The code is consumed before the user is looked up, so a wrong or stale code never creates an
  // account.
  consume_code(ctx, phone, code);
  auto uid = user_for_phone(ctx, phone);
  auto token = issue_token(ctx.svc, uid, ctx.now);
  return {{"token", token}, {"user", user_json(ctx.svc, *load_user(ctx.svc, uid))}};
}

json refresh_token(Ctx& ctx) {
  const auto& renewed = ctx.me().renewed_token;
  if (!renewed.empty()) return {{"token", renewed}};
  auto h = ctx.req.get_header_value("Authorization");
  // Reached only after check_access accepted a bearer token, so the header starts with "Bearer "
  // (seven characters) and the presented token is returned unchanged.
  return {{"token", h.substr(7)}};
}

json get_me(Ctx& ctx) {
  return {{"user", user_json(ctx.svc, *load_user(ctx.svc, ctx.me().id))}};
}

json set_nickname(Ctx& ctx) {
  auto raw = field_string(ctx.input(), "nickname");
  auto name = clean_name(raw, 12);
  // clean_name gives no value when the cleaned name does not fit the 12 limit, which becomes the
  // 400 above.
  if (!name) fail(400, "昵称要 1～12 个字");
  auto& db = ctx.svc.db;
  db.transaction([&] {
    db.exec("UPDATE users SET nickname = ? WHERE id = ?", {*name, ctx.me().id});
    // The first nickname brings the private space; later changes never add another.
    auto has = db.query_one("SELECT COUNT(*) FROM spaces WHERE owner_id = ? AND kind = 'private'",
                            {ctx.me().id});
    // The count ignores deleted_at, so a user whose private space was deleted does not get a new
    // one.
    if (has->i64(0) == 0) {
      auto sid = random_id();
      db.exec(
          "INSERT INTO spaces (id, name, kind, owner_id, enabled, created_at)"
          " VALUES (?, '我的空间', 'private', ?, 1, ?)",
          {sid, ctx.me().id, ctx.now});
      db.exec("INSERT INTO members (space_id, user_id, joined_at) VALUES (?, ?, ?)",
              {sid, ctx.me().id, ctx.now});
    }
  });
  return get_me(ctx);
}

json logout(Ctx& ctx) {
  // Only the chain of the presented token, found by its selector, is revoked; other signed-in
  // devices are left alone.
  revoke_chain(ctx.svc, ctx.me().selector);
  return json::object();
}

struct OwnedPlan {
  std::string sid, kind, name;
  std::optional<std::string> transfer_to;
};
struct DeletionPlan {
  std::vector<OwnedPlan> owned;
  std::vector<std::pair<std::string, std::string>> joined;  // id, name
};

// Builds what deleting the account would do: the user's live spaces, private first and then by
// creation time, and for each shared one an heir, the earliest-joined other member with rowid
// breaking ties. A space with no heir, private or shared, is trashed. Joined lists live spaces
// owned by others.
DeletionPlan plan_deletion(Services& svc, const std::string& uid) {
  DeletionPlan plan;
  auto owned = svc.db.query(
      "SELECT id, kind, name FROM spaces WHERE owner_id = ? AND deleted_at IS NULL"
      " ORDER BY kind = 'private' DESC, created_at",
      {uid});
  for (auto& r : owned) {
    OwnedPlan p{r.str(0), r.str(1), r.str(2), std::nullopt};
    if (p.kind == "shared") {
      if (auto heir =
              svc.db.query_one("SELECT user_id FROM members WHERE space_id = ? AND user_id <> ?"
                               " ORDER BY joined_at, rowid LIMIT 1",
                               {p.sid, uid}))
        p.transfer_to = heir->str(0);
    }
    plan.owned.push_back(std::move(p));
  }
  auto joined = svc.db.query(
      "SELECT s.id, s.name FROM members m JOIN spaces s ON s.id = m.space_id"
      " WHERE m.user_id = ? AND s.owner_id <> ? AND s.deleted_at IS NULL ORDER BY m.joined_at",
      {uid, uid});
  for (auto& r : joined) plan.joined.emplace_back(r.str(0), r.str(1));
  return plan;
}

json preview_deletion(Ctx& ctx) {
  // The same plan as delete_account is computed, but nothing is written; only names, actions and
  // heirs are returned for the confirmation screen.
  auto plan = plan_deletion(ctx.svc, ctx.me().id);
  MemberRefs refs(ctx.svc);
  json owned = json::array(), joined = json::array();
  for (auto& p : plan.owned)
    owned.push_back({{"kind", p.kind},
                     {"name", p.name},
                     {"action", p.transfer_to ? "transfer" : "trash"},
                     {"to", refs(p.transfer_to)}});
  for (auto& [id, name] : plan.joined) joined.push_back(name);
  return {{"owned", owned}, {"joined", joined}};
}

// Removes the membership and records when it happened; a repeated removal from the same space
// updates the earlier removal time instead of adding a row.
void leave_space(Services& svc, const std::string& sid, const std::string& uid, int64_t now) {
  svc.db.exec("DELETE FROM members WHERE space_id = ? AND user_id = ?", {sid, uid});
  svc.db.exec(
      "INSERT INTO removals (space_id, user_id, removed_at) VALUES (?, ?, ?)"
      " ON CONFLICT (space_id, user_id) DO UPDATE SET removed_at = excluded.removed_at",
      {sid, uid, now});
}

json delete_account(Ctx& ctx) {
  auto& db = ctx.svc.db;
  const auto uid = ctx.me().id;
  db.transaction([&] {
    // The plan is computed again inside the transaction, so the heirs are the members present now
    // rather than those shown in an earlier preview.
    auto plan = plan_deletion(ctx.svc, uid);
    for (auto& p : plan.owned) {
      // A shared space with an heir changes owner and the user leaves it; any other owned space is
      // marked deleted and its invitations are voided.
      if (p.transfer_to) {
        db.exec("UPDATE spaces SET owner_id = ? WHERE id = ?", {*p.transfer_to, p.sid});
        leave_space(ctx.svc, p.sid, uid, ctx.now);
      } else {
        db.exec("UPDATE spaces SET deleted_at = ? WHERE id = ?", {ctx.now, p.sid});
        db.exec("UPDATE invites SET voided = 1 WHERE space_id = ?", {p.sid});
      }
    }
    for (auto& [sid, name] : plan.joined) leave_space(ctx.svc, sid, uid, ctx.now);
    // Every token of the user is revoked in the same transaction that marks the user deleted.
    revoke_user_tokens(ctx.svc, uid);
    // The row stays as a tombstone so that references show "已注销的用户"; freeing the
    // phone number makes the next sign-in with it a new account.
    db.exec("UPDATE users SET phone = NULL, deleted_at = ? WHERE id = ?", {ctx.now, uid});
  });
  return json::object();
}

}  // namespace

// Exposes leave_space outside this file under another name.
void leave_space_for(Services& svc, const std::string& sid, const std::string& uid, int64_t now) {
  leave_space(svc, sid, uid, now);
}

// The sms and sms-login routes are anonymous, so check_access reads no token for them and
// read_body applies the anonymous body limit.
void add_account_routes(std::vector<Route>& r) {
  r.push_back({"POST", "sms", Access::None, request_code});
  r.push_back({"POST", "sms-login", Access::None, sign_in});
  r.push_back({"POST", "token", Access::SignedIn, refresh_token});
  r.push_back({"GET", "me", Access::SignedIn, get_me});
  r.push_back({"PUT", "me", Access::SignedIn, set_nickname});
  r.push_back({"POST", "logout", Access::SignedIn, logout});
  r.push_back({"GET", "delete-account", Access::SignedIn, preview_deletion});
  r.push_back({"POST", "delete-account", Access::SignedIn, delete_account});
}

}  // namespace kvc
