/*
 * Issues, checks, renews and revokes bearer tokens kept as rows of the tokens table. issue_token
 * starts a chain named after the new token's own selector. authenticate matches the secret's hash,
 * checks revocation, expiry, user deletion and the grace period of any successor, and, once the
 * token is old enough, inserts a successor in the same chain and returns it in Caller. Revocation
 * works on a whole chain or on all of a user's tokens.
 */
#include "tokens.hpp"

#include "crypto.hpp"

namespace kvc {

namespace {
struct TokenParts {
  std::string selector, secret;
};

std::optional<TokenParts> split_token(const std::string& token) {
  auto dot = token.find('.');
  // The first dot splits the token, so a secret may itself contain dots. An empty selector, an
  // empty secret or a token over 200 characters is refused before any query.
  if (dot == std::string::npos || dot == 0 || dot + 1 >= token.size() || token.size() > 200)
    return std::nullopt;
  return TokenParts{token.substr(0, dot), token.substr(dot + 1)};
}

std::string secret_hash(const std::string& secret) {
  return hex(sha256(secret));
}

void insert_token(Services& svc, const TokenParts& t, const std::string& user_id,
                  const std::string& chain, int64_t now) {
  // Because of ON CONFLICT DO NOTHING, a second insert of the same successor does nothing, which
  // lets concurrent renewals settle on one row.
  svc.db.exec(
      "INSERT INTO tokens (selector, secret_hash, user_id, chain, issued_at, expires_at)"
      " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
      {t.selector, secret_hash(t.secret), user_id, chain, now, now + svc.cfg.token_ttl_ms});
}

// Every renewal of one token yields the same successor, so concurrent requests that all
// trigger a renewal hand out one token between them.
TokenParts successor_of(Services& svc, const std::string& token) {
  auto sel = svc.signer.derive("token-selector", token);
  auto sec = svc.signer.derive("token-secret", token);
  return {"r" + hex(sel.substr(0, 10)), b64url(sec)};
}
}  // namespace

std::string issue_token(Services& svc, const std::string& user_id, int64_t now) {
  // A fresh token's chain is its own selector, and successors copy that chain, so revoke_chain
  // reaches every renewal.
  TokenParts t{random_id(16), b64url(random_bytes(32))};
  insert_token(svc, t, user_id, t.selector, now);
  return t.selector + "." + t.secret;
}

std::optional<Caller> authenticate(Services& svc, const std::string& token, int64_t now) {
  auto parts = split_token(token);
  if (!parts) return std::nullopt;
  auto row = svc.db.query_one(
      "SELECT t.secret_hash, t.user_id, t.chain, t.issued_at, t.expires_at, t.successor,"
      " t.first_used_at, t.revoked, u.nickname, u.phone, u.tier, u.deleted_at"
      " FROM tokens t JOIN users u ON u.id = t.user_id WHERE t.selector = ?",
      {parts->selector});
  if (!row || !equal_constant_time(secret_hash(parts->secret), row->str(0))) return std::nullopt;
  // Column 7 is revoked, column 4 is expires_at and column 11 is the user's deleted_at. A token
  // expiring exactly at now is already refused.
  if (row->i64(7) != 0 || row->i64(4) <= now || !row->is_null(11)) return std::nullopt;
  if (auto succ = row->opt_str(5)) {
    // A renewed token keeps working until its successor has been seen, plus a grace period
    // for requests that were already on their way.
    auto s = svc.db.query_one("SELECT first_used_at FROM tokens WHERE selector = ?", {*succ});
    // If the successor is absent or not yet used, the old token still works. For example, with the
    // successor first used at 5000 and a grace of 2000, the old token works up to 6999 and is
    // refused from 7000.
    if (s && !s->is_null(0) && now >= s->i64(0) + svc.cfg.token_grace_ms) return std::nullopt;
  }
  // The IS NULL guard keeps the earliest first-use time when concurrent requests race.
  if (row->is_null(6))
    svc.db.exec("UPDATE tokens SET first_used_at = ? WHERE selector = ? AND first_used_at IS NULL",
                {now, parts->selector});

  Caller c{row->str(1), row->opt_str(8), row->str(9), row->str(10), parts->selector, {}};
  // Age is measured from issued_at, not from last use, so every request past the threshold renews.
  // Each renewal derives the same successor, and the successor IS NULL guard keeps the first link.
  if (now - row->i64(3) >= svc.cfg.token_renew_after_ms) {
    auto next = successor_of(svc, token);
    // Inserting the successor and linking it happen together, so no successor is linked without
    // its row.
    svc.db.transaction([&] {
      insert_token(svc, next, c.id, row->str(2), now);
      svc.db.exec("UPDATE tokens SET successor = ? WHERE selector = ? AND successor IS NULL",
                  {next.selector, parts->selector});
    });
    c.renewed_token = next.selector + "." + next.secret;
  }
  return c;
}

void revoke_chain(Services& svc, const std::string& selector) {
  // The subquery finds the selector's chain, and every token in that chain is revoked, including
  // the token's predecessors and successors.
  svc.db.exec(
      "UPDATE tokens SET revoked = 1 WHERE chain = (SELECT chain FROM tokens WHERE selector = ?)",
      {selector});
}

void revoke_user_tokens(Services& svc, const std::string& user_id) {
  svc.db.exec("UPDATE tokens SET revoked = 1 WHERE user_id = ?", {user_id});
}

}  // namespace kvc
