/*
 * Runs operator commands chosen by name from a static table. run_admin looks up the first argument
 * and checks that the number of remaining arguments equals the command's arity. Only then does it
 * prepare the data folder, open the metadata store and hand the command an AdminCtx holding the
 * configuration, the store, the arguments and both output streams. Each command reads or updates
 * the users and spaces tables with direct SQL, prints tab-separated lines or an error, and returns
 * the exit code: 0 on success, 1 when a named user, tier or space is missing, 2 for a usage error.
 */
#include "admin.hpp"

#include <functional>
#include <map>

#include "clock.hpp"
#include "service.hpp"
#include "text.hpp"

namespace kvc {

namespace {

// Holds references only, so a context must not outlive the store and argument vector owned by
// run_admin's frame.
struct AdminCtx {
  const Config& cfg;
  MetaStore& db;
  const std::vector<std::string>& args;  // after the command name
  std::ostream& out;
  std::ostream& err;
};

struct Command {
  int arity;
  const char* usage;
  std::function<int(AdminCtx&)> run;
};

// A user named by id or by phone number.
std::optional<std::string> find_user(AdminCtx& c, const std::string& who) {
  // Matching either column in one query lets the operator name a user by id or by phone without
  // saying which; the first row found wins.
  auto r = c.db.query_one("SELECT id FROM users WHERE id = ? OR phone = ?", {who, who});
  if (!r) c.err << "no such user: " << who << "\n";
  return r ? std::optional(r->str(0)) : std::nullopt;
}

int list_users(AdminCtx& c) {
  for (auto& r : c.db.query("SELECT id, COALESCE(phone, '-'), COALESCE(nickname, '-'),"
                            " COALESCE(tier, ''), deleted_at FROM users ORDER BY created_at")) {
    // A NULL tier is turned into '' by COALESCE and shown as the configured default tier, so the
    // listing always shows the effective tier.
    auto tier = r.str(3).empty() ? c.cfg.default_tier : r.str(3);
    c.out << r.str(0) << "\t" << r.str(1) << "\t" << r.str(2) << "\t" << tier
          << (r.is_null(4) ? "" : "\tdeleted") << "\n";
  }
  return 0;
}

int list_spaces(AdminCtx& c) {
  for (auto& r : c.db.query("SELECT s.id, s.kind, s.name, s.owner_id, s.enabled, s.deleted_at,"
                            " (SELECT COUNT(*) FROM members m WHERE m.space_id = s.id),"
                            " (SELECT COALESCE(SUM(size), 0) FROM works w WHERE w.space_id = s.id)"
                            " FROM spaces s ORDER BY s.created_at")) {
    // Column 4 is enabled, so a zero adds "disabled"; members and used come from the two
    // correlated subqueries, and a non-null deleted_at is printed as ISO time.
    c.out << r.str(0) << "\t" << r.str(1) << "\t" << r.str(2) << "\towner=" << r.str(3)
          << "\tmembers=" << r.i64(6) << "\tused=" << r.i64(7) << (r.i64(4) ? "" : "\tdisabled")
          << (r.is_null(5) ? "" : "\tdeleted " + iso_time(r.i64(5))) << "\n";
  }
  return 0;
}

int set_tier(AdminCtx& c) {
  auto uid = find_user(c, c.args[0]);
  if (!uid) return 1;
  // The tier must be a key of the configuration's tiers map; the user is looked up first, so an
  // unknown user is reported before an unknown tier.
  if (!c.cfg.tiers.count(c.args[1])) {
    c.err << "no such tier: " << c.args[1] << " (see the configuration file)\n";
    return 1;
  }
  c.db.exec("UPDATE users SET tier = ? WHERE id = ?", {c.args[1], *uid});
  return 0;
}

int clear_nickname(AdminCtx& c) {
  auto uid = find_user(c, c.args[0]);
  if (!uid) return 1;
  c.db.exec("UPDATE users SET nickname = NULL WHERE id = ?", {*uid});
  return 0;
}

int set_enabled(AdminCtx& c, bool enabled) {
  // A zero result from exec is reported as an unknown space; enable-space and disable-space share
  // this path.
  if (c.db.exec("UPDATE spaces SET enabled = ? WHERE id = ?", {int64_t(enabled), c.args[0]}) == 0) {
    c.err << "no such space: " << c.args[0] << "\n";
    return 1;
  }
  return 0;
}

int restore_space(AdminCtx& c) {
  // The operator may restore beyond the owner's allowance; the invitation stays void.
  if (c.db.exec("UPDATE spaces SET deleted_at = NULL WHERE id = ?", {c.args[0]}) == 0) {
    // Only deleted_at is cleared, so restoring a space that was never deleted also succeeds.
    c.err << "no such space (or already purged): " << c.args[0] << "\n";
    return 1;
  }
  return 0;
}

const std::map<std::string, Command>& commands() {
  // Built once on first use; each entry pairs the exact argument count with the usage line printed
  // on a mismatch.
  static const std::map<std::string, Command> table{
      {"list-users", {0, "list-users", list_users}},
      {"list-spaces", {0, "list-spaces", list_spaces}},
      {"set-tier", {2, "set-tier USER TIER", set_tier}},
      {"clear-nickname", {1, "clear-nickname USER", clear_nickname}},
      {"disable-space",
       {1, "disable-space SPACE", [](AdminCtx& c) { return set_enabled(c, false); }}},
      {"enable-space", {1, "enable-space SPACE", [](AdminCtx& c) { return set_enabled(c, true); }}},
      {"restore-space", {1, "restore-space SPACE", restore_space}},
  };
  return table;
}

}  // namespace

bool is_admin_command(const std::string& name) {
  return commands().count(name) > 0;
}

int run_admin(const Config& cfg, const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err) {
  // args.at(0) throws when args is empty, so callers must pass at least the command name.
  auto it = commands().find(args.at(0));
  std::vector<std::string> rest(args.begin() + 1, args.end());
  // Example: "set-tier U" leaves one argument against an arity of 2, so "usage: kestavo-cloud
  // --data DIR set-tier USER TIER" is printed and 2 is returned without the data folder being
  // touched.
  if (it == commands().end() || static_cast<int>(rest.size()) != it->second.arity) {
    err << "usage: kestavo-cloud --data DIR "
        << (it == commands().end() ? std::string("COMMAND") : it->second.usage) << "\n";
    return 2;
  }
  prepare_data_dir(cfg.data_dir);
  auto db = open_meta_store(cfg);
  AdminCtx ctx{cfg, *db, rest, out, err};
  return it->second.run(ctx);
}

}  // namespace kvc
