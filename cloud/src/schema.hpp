#pragma once
#include <array>

namespace kvc {

// Each entry moves the schema one version up; entries are never edited once released, only
// appended, so that any older data folder can be brought forward.
// The statements are SQLite's; pg_schema() translates them for PostgreSQL.
inline constexpr std::array<const char*, 3> kMigrations{
    R"sql(
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  phone TEXT,                 -- NULL once the account is deleted (the row stays as a tombstone)
  tail TEXT NOT NULL,
  nickname TEXT,
  tier TEXT,                  -- NULL: the configured default tier
  created_at INTEGER NOT NULL,
  deleted_at INTEGER
);
CREATE UNIQUE INDEX users_phone ON users(phone) WHERE phone IS NOT NULL;

CREATE TABLE sms_codes (
  phone TEXT PRIMARY KEY,
  code_hash TEXT NOT NULL,
  sent_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE sms_sent (
  phone TEXT NOT NULL,
  ip TEXT NOT NULL,
  sent_at INTEGER NOT NULL
);
CREATE INDEX sms_sent_phone ON sms_sent(phone, sent_at);
CREATE INDEX sms_sent_ip ON sms_sent(ip, sent_at);

CREATE TABLE tokens (
  selector TEXT PRIMARY KEY,
  secret_hash TEXT NOT NULL,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  chain TEXT NOT NULL,
  issued_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  successor TEXT,
  first_used_at INTEGER,
  revoked INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX tokens_chain ON tokens(chain);
CREATE INDEX tokens_user ON tokens(user_id);

CREATE TABLE spaces (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('private', 'shared')),
  owner_id TEXT NOT NULL REFERENCES users(id),
  enabled INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL,
  deleted_at INTEGER
);
CREATE INDEX spaces_owner ON spaces(owner_id);

CREATE TABLE members (
  space_id TEXT NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id),
  joined_at INTEGER NOT NULL,
  PRIMARY KEY (space_id, user_id)
);
CREATE INDEX members_user ON members(user_id);

CREATE TABLE removals (
  space_id TEXT NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL,
  removed_at INTEGER NOT NULL,
  PRIMARY KEY (space_id, user_id)
);

CREATE TABLE invites (
  code TEXT PRIMARY KEY,
  space_id TEXT NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  expires_at INTEGER,
  uses INTEGER NOT NULL DEFAULT 0,
  voided INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX invites_space ON invites(space_id);

CREATE TABLE folders (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  space_id TEXT NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
  parent_id TEXT,
  name TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX folders_space ON folders(space_id);

CREATE TABLE works (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  space_id TEXT NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
  folder_id TEXT,
  name TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  size INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  updated_by TEXT,
  deleted_at INTEGER
);
CREATE INDEX works_space ON works(space_id);

-- The media list of a work's newest version, with each object's exact size.
CREATE TABLE work_media (
  work_id TEXT NOT NULL REFERENCES works(id) ON DELETE CASCADE,
  pos INTEGER NOT NULL,
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  PRIMARY KEY (work_id, name)
);

-- Ids of purged works whose objects still have to be removed from the object store.
CREATE TABLE purged_works (
  work_id TEXT PRIMARY KEY,
  purged_at INTEGER NOT NULL
);
)sql",
    R"sql(
-- Uploads planned but not committed yet, held against the space's quota until a commit takes
-- them into a version or they expire (when the sweeper may remove their objects).
CREATE TABLE upload_reservations (
  work_id TEXT NOT NULL REFERENCES works(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  PRIMARY KEY (work_id, name)
);
CREATE INDEX upload_reservations_expiry ON upload_reservations(expires_at);
)sql",
    R"sql(
-- Request rate buckets of instances sharing one database (one instance keeps them in memory).
CREATE TABLE rate_buckets (
  key TEXT PRIMARY KEY,
  level DOUBLE PRECISION NOT NULL,
  at_ms INTEGER NOT NULL
);
)sql",
};

}  // namespace kvc
