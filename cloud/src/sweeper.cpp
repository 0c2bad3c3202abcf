/*
 * Cleans up periodically. It finishes interrupted purges, purges binned works, never-committed
 * works and binned spaces, removes unreferenced objects older than a grace period, and deletes
 * expired rows. Purging happens in two phases. The works row is deleted and a purged_works marker
 * written in one transaction; the objects are removed and the marker dropped afterwards. A stop
 * between the phases leaves a marker that finish_purges completes. run_once wraps sweep in
 * db.run_exclusive under the name "sweep".
 */
#include "sweeper.hpp"

#include <set>

#include "log.hpp"

namespace kvc {

namespace {
// Collects the first column of each row as a string.
std::vector<std::string> ids(MetaStore& db, const char* sql, const SqlParams& params) {
  std::vector<std::string> out;
  for (auto& r : db.query(sql, params)) out.push_back(r.str(0));
  return out;
}
}  // namespace

void purge_works(Services& svc, const std::vector<std::string>& wids) {
  if (wids.empty()) return;
  int64_t now = svc.clock.now_ms();
  svc.db.transaction([&] {
    for (auto& wid : wids) {
      // The upsert refreshes purged_at when a marker for this work is already pending, rather than
      // failing on the duplicate.
      svc.db.exec(
          "INSERT INTO purged_works (work_id, purged_at) VALUES (?, ?)"
          " ON CONFLICT (work_id) DO UPDATE SET purged_at = excluded.purged_at",
          {wid, now});
      svc.db.exec("DELETE FROM works WHERE id = ?", {wid});
    }
  });
  // Object removal runs outside the transaction. The marker is deleted only after remove_work
  // returns, so if it throws, the marker stays for finish_purges.
  for (auto& wid : wids) {
    svc.objects.remove_work(wid);
    svc.db.exec("DELETE FROM purged_works WHERE work_id = ?", {wid});
  }
}

void Sweeper::finish_purges() {
  for (auto& wid : ids(svc_.db, "SELECT work_id FROM purged_works", {})) {
    svc_.objects.remove_work(wid);
    svc_.db.exec("DELETE FROM purged_works WHERE work_id = ?", {wid});
  }
}

// For a work with a row, keep holds its current version document and its work_media names. For a
// work without a row, keep is empty, so every object old enough goes. With a grace of 3,600,000 ms
// at now=10,000,000, cutoff is 6,400,000, and an object with mtime 6,400,000 survives.
int Sweeper::collect_garbage(int64_t now) {
  int removed = 0;
  const int64_t cutoff = now - svc_.cfg.garbage_grace_ms;
  for (auto& wid : svc_.objects.works()) {
    auto work = svc_.db.query_one("SELECT version FROM works WHERE id = ?", {wid});
    std::set<std::string> keep;
    if (work) {
      keep.insert(document_name(work->i64(0)));
      for (auto& r : svc_.db.query("SELECT name FROM work_media WHERE work_id = ?", {wid}))
        keep.insert(r.str(0));
    }
    // Young objects may belong to an upload whose commit has not arrived yet.
    for (auto& obj : svc_.objects.list(wid)) {
      if (keep.count(obj.name) || obj.mtime_ms >= cutoff) continue;
      svc_.objects.remove(wid, obj.name);
      ++removed;
    }
    // The folder of a work with no row is dropped only once nothing is left in it.
    if (!work && svc_.objects.list(wid).empty()) svc_.objects.remove_work(wid);
  }
  svc_.objects.remove_stale_parts(cutoff);
  return removed;
}

SweepReport Sweeper::run_once() {
  SweepReport report;
  svc_.db.run_exclusive("sweep", [&] { report = sweep(); });
  return report;
}

SweepReport Sweeper::sweep() {
  const int64_t now = svc_.clock.now_ms();
  const auto& cfg = svc_.cfg;
  SweepReport report;
  auto& db = svc_.db;
  // Runs first so purges interrupted by an earlier stop finish before new ones start.
  finish_purges();

  auto binned = ids(db, "SELECT id FROM works WHERE deleted_at IS NOT NULL AND deleted_at <= ?",
                    {now - cfg.bin_retention_ms});
  purge_works(svc_, binned);
  report.works = static_cast<int>(binned.size());

  // Version 0 means no commit ever arrived; such a work is purged once it is older than
  // stale_upload_ms.
  auto stale =
      ids(db, "SELECT id FROM works WHERE version = 0 AND deleted_at IS NULL AND created_at <= ?",
          {now - cfg.stale_upload_ms});
  purge_works(svc_, stale);
  report.stale = static_cast<int>(stale.size());

  for (auto& sid : ids(db, "SELECT id FROM spaces WHERE deleted_at IS NOT NULL AND deleted_at <= ?",
                       {now - cfg.bin_retention_ms})) {
    // The space's works are purged through the marker path before the space row goes.
    purge_works(svc_, ids(db, "SELECT id FROM works WHERE space_id = ?", {sid}));
    db.exec("DELETE FROM spaces WHERE id = ?", {sid});  // folders, members, invites follow
    ++report.spaces;
  }

  report.garbage = collect_garbage(now);
  // SMS codes and tokens are kept a day past expiry, and sent-SMS records for two days.
  db.exec("DELETE FROM upload_reservations WHERE expires_at <= ?", {now});
  db.exec("DELETE FROM sms_codes WHERE expires_at < ?", {now - kDayMs});
  db.exec("DELETE FROM sms_sent WHERE sent_at < ?", {now - 2 * kDayMs});
  db.exec("DELETE FROM tokens WHERE expires_at < ?", {now - kDayMs});
  // Every bucket refills within minutes; a day-old one holds nothing worth keeping.
  db.exec("DELETE FROM rate_buckets WHERE at_ms < ?", {now - kDayMs});
  // Only purges and removed objects count; the row cleanups above are never logged.
  if (report.works + report.spaces + report.stale + report.garbage > 0)
    log_line("sweep: " + std::to_string(report.works) + " binned works, " +
             std::to_string(report.spaces) + " binned spaces, " + std::to_string(report.stale) +
             " stale uploads, " + std::to_string(report.garbage) + " unused objects removed");
  return report;
}

}  // namespace kvc
