#pragma once
// `kestavo-cloud --data DIR migrate-to CONFIG`: copies every record and object of one
// deployment into the stores another configuration names (PostgreSQL, S3), checks each copy,
// and can be run again: what is already there and equal is left alone.
#include <cstdint>
#include <iosfwd>
#include <string>

#include "config.hpp"
#include "meta_store.hpp"
#include "object_store.hpp"

namespace kvc {

struct MigrationReport {
  int64_t rows_copied = 0, rows_updated = 0, rows_same = 0;
  int64_t rows_only_in_target = 0;  // left as they are
  int64_t objects_copied = 0, objects_same = 0, bytes_copied = 0;
  int64_t objects_failed = 0;  // a source object whose bytes do not match its name, say
};

// Records first (in an order the references allow), then objects; every copy is read back
// (or its digest asked for) and compared. Throws when the target cannot be written or a
// record does not read back equal.
MigrationReport migrate(MetaStore& from_db, ObjectStore& from_objects, MetaStore& to_db,
                        ObjectStore& to_objects, std::ostream& log);

// The command: the source is the deployment of `source` (its data folder and config.json, the
// environment left out); the target is the configuration file at target_path, with the
// environment over it, and a SQLite database in the file's folder when it names none.
int run_migrate_to(const Config& source, const std::string& target_path, std::ostream& out,
                   std::ostream& err);

}  // namespace kvc
