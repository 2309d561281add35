/*
 * Opens SQLite connections and wraps the raw statement calls so that failures come back as Result
 * or Status values. open_connection builds on prepare and exec, and hands out a connection only
 * once the custom functions and the WAL journal are in place. sql_error reads the connection's
 * latest error, so it has to run before another call on that connection replaces it.
 */
#include "store/sqlite.h"

#include "store/search_index.h"
#include "store/unicode_like.h"

namespace velmora::store {

namespace {
constexpr int kBusyTimeoutMs = 30000;
}

Error sql_error(sqlite3* db) { return error("store.sql", db ? sqlite3_errmsg(db) : "out of memory"); }

Result<ConnectionHandle> open_connection(const std::string& path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before rc is checked, because sqlite3_open_v2 usually leaves a handle even when it
  // fails, and that handle must still be closed.
  ConnectionHandle db(raw);
  if (rc != SQLITE_OK) return sql_error(raw);
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  if (auto s = install_unicode_like(raw); !s) return s.error();
  if (auto s = install_search(raw); !s) return s.error();

  auto mode = prepare(raw, "PRAGMA journal_mode=WAL");
  if (!mode) return mode.error();
  if (sqlite3_step(mode.value().get()) != SQLITE_ROW) return sql_error(raw);
  auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(mode.value().get(), 0));
  std::string journal = answer ? answer : "";
  if (journal != "wal")
    return error("store.no_wal", "journal_mode is '" + journal + "', expected 'wal' (" + path + ")");
  mode.value().reset();
  if (auto s = exec(raw, "PRAGMA synchronous=NORMAL"); !s) return s.error();
  return db;
}

Status exec(sqlite3* db, std::string_view sql) {
  // sqlite3_exec needs a terminated string, which a string_view does not promise.
  std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    Error e = error("store.sql", message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return e;
  }
  return {};
}

Result<StatementHandle> prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  // The length is passed explicitly, so `sql` needs no terminator. With no tail pointer requested,
  // text after the first statement is ignored.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
    return sql_error(db);
  return StatementHandle(raw);
}

std::string quote_identifier(std::string_view identifier) {
  std::string out = "\"";
  for (char c : identifier) {
    // An embedded quote is doubled, so a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

Result<std::int64_t> single_integer(sqlite3* db, std::string_view sql) {
  auto statement = prepare(db, sql);
  if (!statement) return statement.error();
  int rc = sqlite3_step(statement.value().get());
  // A NULL in the column also comes back as 0.
  if (rc == SQLITE_ROW) return sqlite3_column_int64(statement.value().get(), 0);
  if (rc == SQLITE_DONE) return std::int64_t{0};
  return sql_error(db);
}

}  // namespace velmora::store
