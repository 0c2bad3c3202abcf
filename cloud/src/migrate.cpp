/*
 * Copies one deployment's records and objects into another's stores and checks each copy.
 * migrate_records walks kTables in order, and copy_table inserts or updates each source row by its
 * key inside one target transaction, then reads the table back. migrate_objects compares each
 * source object with the target by size and MD5, copies only what differs and checks again after
 * storing. run_migrate_to builds the target Config, skips a side whose stores match the source's,
 * carries the signing key along and turns the report into an exit code.
 */
#include "migrate.hpp"

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "crypto.hpp"
#include "service.hpp"
#include "text.hpp"

namespace fs = std::filesystem;

namespace kvc {

namespace {

// Every table in an order its references allow. Sequence columns (folders.seq, works.seq) are
// not copied: rows go in by that order, so the target numbers them the same way.
struct Table {
  // `keys` identify a row, `values` are the columns compared and updated, and `order` is the ORDER
  // BY used when reading the table.
  const char* name;
  std::vector<std::string> keys, values;
  const char* order;
};
const Table kTables[] = {
    {"users", {"id"}, {"phone", "tail", "nickname", "tier", "created_at", "deleted_at"}, "id"},
    {"spaces", {"id"}, {"name", "kind", "owner_id", "enabled", "created_at", "deleted_at"}, "id"},
    {"members", {"space_id", "user_id"}, {"joined_at"}, "space_id, user_id"},
    {"removals", {"space_id", "user_id"}, {"removed_at"}, "space_id, user_id"},
    {"invites", {"code"}, {"space_id", "created_at", "expires_at", "uses", "voided"}, "code"},
    {"folders", {"id"}, {"space_id", "parent_id", "name", "updated_at"}, "seq"},
    {"works",
     {"id"},
     {"space_id", "folder_id", "name", "version", "size", "created_at", "updated_at", "updated_by",
      "deleted_at"},
     "seq"},
    {"work_media", {"work_id", "name"}, {"pos", "size"}, "work_id, pos"},
    {"purged_works", {"work_id"}, {"purged_at"}, "work_id"},
    {"upload_reservations", {"work_id", "name"}, {"size", "expires_at"}, "work_id, name"},
    {"tokens",
     {"selector"},
     {"secret_hash", "user_id", "chain", "issued_at", "expires_at", "successor", "first_used_at",
      "revoked"},
     "selector"},
    {"sms_codes", {"phone"}, {"code_hash", "sent_at", "expires_at", "attempts", "used"}, "phone"},
    // No key of its own: the whole row is one (equal rows are counted).
    {"sms_sent", {"phone", "ip", "sent_at"}, {}, "phone, ip, sent_at"},
    {"rate_buckets", {"key"}, {"level", "at_ms"}, "key"},
};

// Adds suffix to each column and puts sep between them: {"a","b"} with ", " and " = ?" gives "a =
// ?, b = ?".
std::string joined(const std::vector<std::string>& cols, const char* sep, const char* suffix) {
  std::string out;
  for (auto& c : cols) out += (out.empty() ? "" : sep) + c + suffix;
  return out;
}

// Values compared by their text, so that two databases' choices of integer or text for the
// same column do not count as a difference.
std::string text_of(const SqlValue& v) {
  // NULL gets a text that begins with a zero byte, so it differs from the empty string and from
  // the word null.
  if (std::holds_alternative<std::nullptr_t>(v)) return std::string("\0null", 5);
  if (auto i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (auto d = std::get_if<double>(&v)) {
    // A whole-valued double prints like an integer, so 3.0 matches an integer 3 from the other
    // database; other doubles use 17 significant digits so distinct values stay distinct.
    if (*d == static_cast<double>(static_cast<int64_t>(*d)))
      return std::to_string(static_cast<int64_t>(*d));
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", *d);
    return buf;
  }
  return std::get<std::string>(v);
}

std::string text_of(const Row& r, size_t from, size_t to) {
  std::string out;
  // Each value ends with a zero byte, so ("a","bc") and ("ab","c") give different texts.
  for (size_t i = from; i < to; ++i) out += text_of(r.cols[i]) + std::string("\0", 1);
  return out;
}

std::vector<Row> read_table(MetaStore& db, const Table& t) {
  std::vector<std::string> cols = t.keys;
  cols.insert(cols.end(), t.values.begin(), t.values.end());
  return db.query("SELECT " + joined(cols, ", ", "") + " FROM " + t.name + " ORDER BY " + t.order);
}

// Rows of the target by key; a key may hold several equal rows (sms_sent).
std::multimap<std::string, Row> by_key(const std::vector<Row>& rows, const Table& t) {
  std::multimap<std::string, Row> out;
  for (auto& r : rows) out.emplace(text_of(r, 0, t.keys.size()), r);
  return out;
}

struct TableCount {
  int64_t copied = 0, updated = 0, same = 0, only_target = 0;
};

TableCount copy_table(MetaStore& from, MetaStore& to, const Table& t) {
  const auto source = read_table(from, t);
  const size_t nk = t.keys.size(), n = nk + t.values.size();
  std::vector<std::string> cols = t.keys;
  cols.insert(cols.end(), t.values.begin(), t.values.end());
  const std::string insert = std::string("INSERT INTO ") + t.name + " (" + joined(cols, ", ", "") +
                             ") VALUES (" + joined(std::vector<std::string>(n, "?"), ", ", "") +
                             ")";
  // SET takes the values and WHERE the keys, so its parameters are the row's value columns
  // followed by its key columns. sms_sent has no values and never reaches it, because equal keys
  // there mean equal rows.
  const std::string update = std::string("UPDATE ") + t.name + " SET " +
                             joined(t.values, ", ", " = ?") + " WHERE " +
                             joined(t.keys, " AND ", " = ?");
  TableCount count;
  to.transaction([&] {
    // The store may run this function again after a conflict, so the counts and the target
    // snapshot are rebuilt on each run.
    count = {};
    auto target = by_key(read_table(to, t), t);
    for (auto& r : source) {
      auto it = target.find(text_of(r, 0, nk));
      if (it == target.end()) {
        to.exec(insert, r.cols);
        ++count.copied;
        continue;
      }
      if (text_of(it->second, nk, n) == text_of(r, nk, n)) {
        ++count.same;
      } else {
        SqlParams p(r.cols.begin() + static_cast<long>(nk), r.cols.end());
        p.insert(p.end(), r.cols.begin(), r.cols.begin() + static_cast<long>(nk));
        to.exec(update, p);
        ++count.updated;
      }
      // Each matched target row is removed, so duplicate rows pair up one to one: two equal
      // sms_sent rows in the source against one in the target give one same and one copied. Target
      // rows never matched are counted and left in place.
      target.erase(it);
    }
    count.only_target = static_cast<int64_t>(target.size());
  });
  // Read back: every source row is now in the target, equal.
  auto check = by_key(read_table(to, t), t);
  // This check runs after the commit, against the target as stored. Each source row must find an
  // equal target row of its own; rows only in the target are ignored.
  for (auto& r : source) {
    auto it = check.find(text_of(r, 0, nk));
    if (it == check.end() || text_of(it->second, nk, n) != text_of(r, nk, n))
      throw std::runtime_error(std::string("table ") + t.name + ": a row did not read back equal");
    check.erase(it);
  }
  return count;
}

constexpr size_t kPiece = 8u << 20;

// Lower-case hex MD5 of a stored object, read through.
std::optional<std::string> md5_by_reading(ObjectStore& store, const std::string& wid,
                                          const std::string& name) {
  auto reader = store.open(wid, name);
  if (!reader) return std::nullopt;
  Md5 md5;
  std::unique_ptr<char[]> buf(new char[kPiece]);
  for (int64_t at = 0; at < reader->size();) {
    int64_t got = reader->read(at, buf.get(), kPiece);
    // An absent object, or a read that returns nothing before the reported size is reached, gives
    // no digest.
    if (got <= 0) return std::nullopt;
    md5.update(buf.get(), static_cast<size_t>(got));
    at += got;
  }
  return md5.hex_digest();
}

std::optional<std::string> md5_of(ObjectStore& store, const std::string& wid,
                                  const std::string& name) {
  // A digest the store already keeps is used when there is one, sparing a full read of the object.
  if (auto known = store.stored_md5(wid, name)) return known;
  return md5_by_reading(store, wid, name);
}

// Media are named by their MD5; a version document is compared with the source's copy.
std::string wanted_md5(ObjectStore& from, const std::string& wid, const std::string& name) {
  // A name that valid_object_name accepts has its digest as its first 32 characters. Anything else
  // is hashed from the source, and an unreadable source object stops the migration with an
  // exception.
  if (valid_object_name(name)) return name.substr(0, 32);
  auto md5 = md5_by_reading(from, wid, name);
  if (!md5) throw std::runtime_error("cannot read " + wid + "/" + name);
  return *md5;
}

bool equal_in_target(ObjectStore& to, const std::string& wid, const ObjectInfo& obj,
                     const std::string& md5) {
  auto size = to.size(wid, obj.name);
  // The size is compared first, so a digest is only asked for or computed when the sizes agree; an
  // absent object is never equal.
  return size && *size == obj.size && md5_of(to, wid, obj.name) == md5;
}

PutResult copy_object(ObjectStore& from, ObjectStore& to, const std::string& wid,
                      const ObjectInfo& obj, const std::string& md5) {
  auto reader = from.open(wid, obj.name);
  if (!reader) return PutResult::Failed;
  if (to.size(wid, obj.name)) to.remove(wid, obj.name);  // there, but not equal
  auto writer = to.begin_put(wid, obj.name);
  std::unique_ptr<char[]> buf(new char[kPiece]);
  for (int64_t at = 0; at < reader->size();) {
    int64_t got = reader->read(at, buf.get(), kPiece);
    if (got <= 0 || !writer->write(buf.get(), static_cast<size_t>(got))) return PutResult::Failed;
    at += got;
  }
  // finish checks the bytes against the wanted digest and the reader's size, and returns BadDigest
  // when the source bytes do not hash to it.
  return writer->finish(md5, reader->size());
}

void migrate_records(MetaStore& from, MetaStore& to, MigrationReport& report, std::ostream& log) {
  for (auto& t : kTables) {
    // Tables are copied one after another, each in its own transaction, so a failure partway
    // leaves the earlier tables copied; a second run finds them the same.
    auto c = copy_table(from, to, t);
    report.rows_copied += c.copied;
    report.rows_updated += c.updated;
    report.rows_same += c.same;
    report.rows_only_in_target += c.only_target;
    log << "records " << t.name << ": " << c.copied << " copied, " << c.updated << " updated, "
        << c.same << " already there" << (c.only_target ? ", " : "")
        << (c.only_target ? std::to_string(c.only_target) + " only in the target (left)" : "")
        << "\n";
  }
}

void migrate_objects(ObjectStore& from, ObjectStore& to, MigrationReport& report,
                     std::ostream& log) {
  for (auto& wid : from.works()) {
    for (auto& obj : from.list(wid)) {
      const auto md5 = wanted_md5(from, wid, obj.name);
      if (equal_in_target(to, wid, obj, md5)) {
        ++report.objects_same;
        continue;
      }
      auto result = copy_object(from, to, wid, obj, md5);
      // A Stored result counts only when the target then reads back equal by size and digest.
      if (result == PutResult::Stored && equal_in_target(to, wid, obj, md5)) {
        ++report.objects_copied;
        report.bytes_copied += obj.size;
        continue;
      }
      // A failed object is logged and the loop moves on, so one bad object does not stop the
      // others.
      ++report.objects_failed;
      log << "object " << wid << "/" << obj.name << ": "
          << (result == PutResult::BadDigest ? "its bytes do not match its name; not copied"
                                             : "could not be copied")
          << "\n";
    }
  }
  log << "objects: " << report.objects_copied << " copied (" << report.bytes_copied << " bytes), "
      << report.objects_same << " already there, " << report.objects_failed << " failed\n";
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // When both paths exist, equivalent compares the files themselves and sees through links;
  // otherwise the normalised paths are compared, since the target's path may not exist yet.
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

bool same_records(const Config& a, const Config& b) {
  // An empty database setting means the SQLite file in the data folder, so a configured database
  // and that file never count as the same.
  if (a.database.empty() != b.database.empty()) return false;
  if (!a.database.empty()) return a.database == b.database;
  return same_file(a.data_dir + "/kestavo-cloud.db", b.data_dir + "/kestavo-cloud.db");
}

bool same_objects(const Config& a, const Config& b) {
  if (bool(a.s3) != bool(b.s3)) return false;
  // Only endpoint and bucket are compared for two S3 stores.
  if (a.s3) return a.s3->endpoint == b.s3->endpoint && a.s3->bucket == b.s3->bucket;
  return same_file(a.data_dir + "/objects", b.data_dir + "/objects");
}

// Addresses and renewed tokens handed out before the move stay good when the target signs
// with the same secret: the key file goes along unless the target configures its own.
void carry_signing_key(const Config& source, const Config& target, std::ostream& log) {
  const fs::path from = source.data_dir + "/signing.key", to = target.data_dir + "/signing.key";
  std::error_code ec;
  // Nothing is done when the target signs with its own configured secret, the source has no key
  // file, or the target already has one, so an existing key is never overwritten.
  if (!target.signing_secret.empty() || !fs::exists(from, ec) || fs::exists(to, ec)) return;
  fs::copy_file(from, to, ec);
  if (!ec) fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, ec);
  log << (ec ? "signing key: could not be copied: " + ec.message() : "signing key: copied") << "\n";
}

}  // namespace

MigrationReport migrate(MetaStore& from_db, ObjectStore& from_objects, MetaStore& to_db,
                        ObjectStore& to_objects, std::ostream& log) {
  MigrationReport report;
  migrate_records(from_db, to_db, report, log);
  migrate_objects(from_objects, to_objects, report, log);
  return report;
}

int run_migrate_to(const Config& source, const std::string& target_path, std::ostream& out,
                   std::ostream& err) {
  Config target;
  // The target's data folder is the config file's folder, so its default database and objects
  // folder resolve there.
  target.data_dir = fs::absolute(target_path).parent_path().string();
  load_config_file(target, target_path);
  apply_environment(target);
  // Each side is migrated only when its stores differ from the source's; the exit code is 2 when
  // neither does.
  const bool records = !same_records(source, target), objects = !same_objects(source, target);
  if (!records && !objects) {
    err << "kestavo-cloud: " << target_path << " names the same stores as the source\n";
    return 2;
  }
  carry_signing_key(source, target, out);
  MigrationReport report;
  if (records) {
    auto from = open_meta_store(source);
    auto to = open_meta_store(target);
    migrate_records(*from, *to, report, out);
  } else {
    out << "records: the target uses the same database; left as they are\n";
  }
  if (objects) {
    auto from = make_object_store(source);
    auto to = make_object_store(target);
    migrate_objects(*from, *to, report, out);
  } else {
    out << "objects: the target uses the same object store; left as they are\n";
  }
  // A record that does not read back equal throws from copy_table instead, so only object failures
  // reach this point; they give exit code 1, and success gives 0.
  if (report.objects_failed > 0) {
    err << "kestavo-cloud: " << report.objects_failed << " objects were not copied (see above)\n";
    return 1;
  }
  out << "done: every record and object is in the target and reads back equal\n";
  return 0;
}

}  // namespace kvc
