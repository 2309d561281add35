#include "store/page_connection.h"

#include <algorithm>

namespace velmora::store {

namespace {
constexpr std::size_t kCachedStatements = 128;
constexpr std::size_t kLargestKeptScratch = 64u << 20;
}

PageConnection::PageConnection(ConnectionHandle db, const Schema& schema) : db_(std::move(db)) {
  for (const auto& table : schema.tables) visible_.insert(table.name);
  sqlite3_set_authorizer(db_.get(), &PageConnection::authorize, this);
}

PageConnection::~PageConnection() {
  // Statements must be finalised before the connection closes.
  index_.clear();
  cache_.clear();
}

int PageConnection::authorize(void* self_ptr, int action, const char* a, const char*, const char*, const char*) {
  auto* self = static_cast<PageConnection*>(self_ptr);
  if (!self->collecting_) return SQLITE_OK;  // the store's own statements
  switch (action) {
    case SQLITE_READ:
      if (a && self->visible_.count(std::string_view(a))) self->collecting_->insert(a);
      return SQLITE_OK;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      self->refused_transaction_control_ = true;
      return SQLITE_DENY;
    default:
      return SQLITE_OK;
  }
}

Result<PageConnection::Prepared*> PageConnection::prepared(const std::string& sql) {
  if (auto it = index_.find(sql); it != index_.end()) {
    cache_.splice(cache_.begin(), cache_, it->second);
    return &it->second->second;
  }
  std::set<std::string> tables;
  collecting_ = &tables;
  refused_transaction_control_ = false;
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw, &tail);
  collecting_ = nullptr;
  StatementHandle statement(raw);
  if (rc != SQLITE_OK) {
    if (refused_transaction_control_)
      return error("store.transaction_control",
                   "BEGIN, COMMIT, ROLLBACK and savepoints are not available here: use writeTransaction");
    return sql_error(db_.get());
  }
  if (!statement) return error("store.empty_statement", "the SQL text holds no statement");
  // A second statement in the same text would be silently ignored by SQLite: refuse it.
  if (tail && *tail) {
    sqlite3_stmt* next = nullptr;
    collecting_ = &tables;
    rc = sqlite3_prepare_v2(db_.get(), tail, -1, &next, nullptr);
    collecting_ = nullptr;
    StatementHandle second(next);
    if (rc != SQLITE_OK || second) return error("store.several_statements", "one statement per call");
  }
  for (int i = 1; i <= sqlite3_bind_parameter_count(statement.get()); ++i)
    if (sqlite3_bind_parameter_name(statement.get(), i))
      return error("store.named_parameter", std::string("only ? parameters are supported, not ") +
                                                sqlite3_bind_parameter_name(statement.get(), i));

  if (cache_.size() >= kCachedStatements) {
    index_.erase(cache_.back().first);
    cache_.pop_back();
  }
  cache_.emplace_front(sql, Prepared{std::move(statement), {tables.begin(), tables.end()}});
  index_[sql] = cache_.begin();
  return &cache_.front().second;
}

Result<QueryResult> PageConnection::run(const Query& query, Access access) {
  auto entry = prepared(query.sql);
  if (!entry) return entry.error();
  sqlite3_stmt* statement = entry.value()->statement.get();
  struct Reset {
    sqlite3_stmt* s;
    ~Reset() {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
  } reset{statement};

  bool writes = !sqlite3_stmt_readonly(statement);
  if (access == Access::read_only && writes)
    return error("store.not_read_only", "this call runs read-only statements; use execute to write");

  int expected = sqlite3_bind_parameter_count(statement);
  if (static_cast<std::size_t>(expected) != query.params.size())
    return error("store.parameter_count", "the statement has " + std::to_string(expected) + " parameters, " +
                                              std::to_string(query.params.size()) + " given");
  for (int i = 0; i < expected; ++i) {
    const Value& value = query.params[i];
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(value)) rc = sqlite3_bind_null(statement, i + 1);
    else if (auto* v = std::get_if<std::int64_t>(&value)) rc = sqlite3_bind_int64(statement, i + 1, *v);
    else if (auto* d = std::get_if<double>(&value)) rc = sqlite3_bind_double(statement, i + 1, *d);
    else {
      const auto& s = std::get<std::string>(value);
      rc = sqlite3_bind_text64(statement, i + 1, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return sql_error(db_.get());
  }

  QueryResult result;
  int columns = sqlite3_column_count(statement);
  result.columns.reserve(columns);
  for (int c = 0; c < columns; ++c) result.columns.emplace_back(sqlite3_column_name(statement, c));
  result.tables = entry.value()->tables;
  bool json = query.output == Output::json;
  std::string& out = scratch_;
  if (json) {
    out.clear();
    out += "{\"columns\":[";
    for (int c = 0; c < columns; ++c) {
      if (c) out += ',';
      append_json_string(out, result.columns[c]);
    }
    out += "],\"rows\":[";
  }
  std::int64_t count = 0;
  for (;;) {
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return sql_error(db_.get());
    if (query.max_rows >= 0 && count >= query.max_rows) {
      if (!writes) break;
      continue;  // a write still runs to the end
    }
    ++count;
    if (json) {
      if (count > 1) out += ',';
      out += '[';
      for (int c = 0; c < columns; ++c) {
        if (c) out += ',';
        append_column_json(out, statement, c);
      }
      out += ']';
    } else {
      Row row;
      row.reserve(columns);
      for (int c = 0; c < columns; ++c) row.push_back(column_value(statement, c));
      result.rows.push_back(std::move(row));
    }
  }
  if (writes) result.rows_affected = sqlite3_changes64(db_.get());
  if (json) {
    out += "],\"rowsAffected\":";
    out += std::to_string(result.rows_affected);
    out += ",\"tables\":[";
    for (std::size_t i = 0; i < result.tables.size(); ++i) {
      if (i) out += ',';
      append_json_string(out, result.tables[i]);
    }
    out += "]}";
    result.json = out;
    if (out.capacity() > kLargestKeptScratch) std::string().swap(out);
  }
  return result;
}

}  // namespace velmora::store
