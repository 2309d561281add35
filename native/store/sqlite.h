#pragma once
// Thin RAII owners for SQLite handles and the few helpers every connection needs.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "store/result.h"

namespace velmora::store {

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using ConnectionHandle = std::unique_ptr<sqlite3, ConnectionCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The error of the last call on `db`, SQLite's message unchanged.
Error sql_error(sqlite3* db);

// Opens a read-write connection (creating the file) with the settings shared by every connection
// of a database: WAL journal (the answer of the PRAGMA is checked), NORMAL sync, a busy timeout so
// that the page's writer and the sync applier wait for each other instead of failing.
Result<ConnectionHandle> open_connection(const std::string& path);

Status exec(sqlite3* db, std::string_view sql);
Result<StatementHandle> prepare(sqlite3* db, std::string_view sql);

// The first column of the first row of `sql` as an integer; 0 when it returns no row.
Result<std::int64_t> single_integer(sqlite3* db, std::string_view sql);

// Double-quoted SQL identifier. Names come from the validated schema, quoting keeps keywords
// such as "order" usable.
std::string quote_identifier(std::string_view identifier);

}  // namespace velmora::store
