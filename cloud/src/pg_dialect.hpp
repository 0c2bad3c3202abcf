#pragma once
#include <string>
#include <string_view>

namespace kvc {

// The one place where the portable SQL of the endpoints and the schema becomes PostgreSQL's.

// "?" placeholders become "$1", "$2", … ("?" inside quoted text is left alone).
std::string pg_statement(std::string_view sql);

// A schema migration written for SQLite, in PostgreSQL's terms: 64-bit INTEGER columns,
// AUTOINCREMENT keys as identity columns, and the implicit rowid that SQLite gives every
// table (ordering by insertion relies on it) as an explicit column.
std::string pg_schema(std::string_view ddl);

}  // namespace kvc
