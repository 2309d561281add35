/*
 * Wraps SQLite's C interface so that failed opens, prepares, binds and steps throw SqlError and
 * destructors release the handles. Database owns the connection and a cache of prepared
 * statements. query() hands out a reset statement; the caller binds values counted from 1, then
 * calls step() row by row or run() to the end, and reads columns counted from 0. Transaction
 * begins in its constructor and rolls back unless commit() succeeded.
 */
#include "server/sql.h"

#include <sqlite3.h>

namespace velmora::server {
namespace {

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw SqlError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_,
                         nullptr) != SQLITE_OK)
    fail(db, "prepare " + std::string(sql.substr(0, 60)));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go away before
  // step().
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    fail(db_, "bind text");
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind int");
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) fail(db_, "bind real");
  return *this;
}

Statement& Statement::bind_blob(int index, const void* data, std::size_t size) {
  if (sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_TRANSIENT) != SQLITE_OK)
    fail(db_, "bind blob");
  return *this;
}

Statement& Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind null");
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  const std::string sql = sqlite3_sql(stmt_) ? sqlite3_sql(stmt_) : "";
  // Keeps a failed statement from staying active. sqlite3_reset reports the step's error again, so
  // fail() still finds its message.
  sqlite3_reset(stmt_);
  fail(db_, "step " + sql.substr(0, 60));
}

int Statement::run() {
  while (step()) {
  }
  // The count belongs to the latest INSERT, UPDATE or DELETE; after a SELECT it is left over from
  // an earlier statement.
  return sqlite3_changes(db_);
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string Statement::text(int column) const {
  // Fetched before the length, because this call may convert the value and the byte count must be
  // that of the converted text.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

Database::Database(const std::string& path, Mode mode) {
  const int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY
                                           : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use one Database
  // at the same time.
  if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // A failed open usually still yields a handle, and the destructor does not run after a
    // throwing constructor, so it is closed here, once its message is copied.
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqlError("open " + path + ": " + message);
  }
  sqlite3_busy_timeout(db_, 5000);
}

Database::~Database() {
  // sqlite3_close refuses a connection with unfinalised statements, so the cached ones go first.
  cache_.clear();
  sqlite3_close(db_);
}

void Database::exec(std::string_view sql) {
  char* error = nullptr;
  const std::string text(sql);
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw SqlError("exec " + text.substr(0, 60) + ": " + message);
  }
}

// Equal SQL text shares one Statement, so asking for it again resets a loop still reading from it.
// The cache gains an entry for a new text, so values belong in bind(), not in the string.
Statement& Database::query(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) it = cache_.emplace(sql, std::make_unique<Statement>(db_, sql)).first;
  it->second->reset();
  return *it->second;
}

void Database::reset_all() {
  for (auto& [sql, statement] : cache_) statement->reset();
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// IMMEDIATE takes the write lock at once, so waiting for another writer happens here, up to the
// 5000 ms busy timeout, and not midway. SQLite refuses BEGIN inside a transaction, so these do not
// nest.
Transaction::Transaction(Database& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (!open_) return;
  try {
    db_.exec("ROLLBACK");
  } catch (const SqlError&) {
    // A failed rollback leaves SQLite to roll back on its own; nothing more to do here.
  }
}

void Transaction::commit() {
  db_.exec("COMMIT");
  // Cleared after COMMIT returned: if that throws, open_ keeps its value and the destructor rolls
  // back.
  open_ = false;
}

}  // namespace velmora::server
