#include "store/applier.h"

#include "store/capture.h"
#include "store/search_index.h"

namespace velmora::store {

Applier::Applier(ApplierHost& host, ConnectionHandle db) : host_(host), db_(std::move(db)) {
  sqlite3_update_hook(db_.get(), &Applier::on_update, this);
  sqlite3_set_authorizer(db_.get(), &Applier::authorize, this);
  sqlite3_wal_hook(db_.get(), &Applier::on_wal, this);
}

Applier::~Applier() {
  puts_.clear();
  removes_.clear();
  value_puts_.clear();
  if (db_ && !sqlite3_get_autocommit(db_.get())) (void)store::exec(db_.get(), "ROLLBACK");
}

const Schema& Applier::schema() const { return host_.schema(); }
bool Applier::has_table(std::string_view table) const { return host_.is_visible(table); }

void Applier::on_update(void* self_ptr, int, const char*, const char* table, sqlite3_int64) {
  auto* self = static_cast<Applier*>(self_ptr);
  std::string_view name(table);
  if (self->host_.is_visible(name) && !self->changed_.count(std::string(name))) self->changed_.emplace(name);
}

int Applier::on_wal(void* self_ptr, sqlite3*, const char*, int pages) {
  auto* self = static_cast<Applier*>(self_ptr);
  if (pages >= self->checkpoint_pages_) self->checkpoint_due_ = true;
  return SQLITE_OK;
}

// As SQLite's own automatic checkpoint: passive (never waits for readers), a failure left for the
// next time.
void Applier::checkpoint_if_due() {
  if (!checkpoint_due_ || !sqlite3_get_autocommit(db_.get())) return;
  checkpoint_due_ = false;
  (void)sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

// DELETE without WHERE normally empties a table without visiting rows, which would hide the
// change from the update hook; answering SQLITE_IGNORE keeps the delete but turns that off.
int Applier::authorize(void* self_ptr, int action, const char* a, const char*, const char*, const char*) {
  auto* self = static_cast<Applier*>(self_ptr);
  if (action == SQLITE_DELETE && a && self->host_.is_visible(a)) return SQLITE_IGNORE;
  return SQLITE_OK;
}

void Applier::forget_writes() {
  writes_.clear();
  reindex_ = false;
  cleared_ = false;
}

Status Applier::begin() {
  changed_.clear();
  removed_from_queue_ = 0;
  forget_writes();
  return store::exec(db_.get(), "BEGIN IMMEDIATE");
}

Status Applier::commit() {
  if (reindex_) {
    std::set<std::string, std::less<>> tables;
    for (const auto& [table, count] : writes_) tables.insert(table);
    if (cleared_)
      for (const auto& table : host_.schema().tables) tables.insert(table.name);
    auto s = remake_search_indexes(db_.get(), host_.schema(), tables);
    if (!s) {
      (void)rollback();
      return s;
    }
  }
  forget_writes();
  if (auto s = store::exec(db_.get(), "COMMIT"); !s) {
    if (!sqlite3_get_autocommit(db_.get())) (void)store::exec(db_.get(), "ROLLBACK");
    changed_.clear();
    return s;
  }
  if (!changed_.empty() || removed_from_queue_ > 0)
    host_.notify(CommitInfo{CommitSource::applier, {changed_.begin(), changed_.end()}, 0, removed_from_queue_});
  changed_.clear();
  removed_from_queue_ = 0;
  if (!defer_checkpoint_) checkpoint_if_due();
  return {};
}

Status Applier::rollback() {
  changed_.clear();
  removed_from_queue_ = 0;
  forget_writes();
  if (sqlite3_get_autocommit(db_.get())) return {};
  return store::exec(db_.get(), "ROLLBACK");
}

// A transaction that rewrites a good part of a table (checked at 1,024 rows, then at each
// doubling) drops the search triggers and commit() makes the indexes of every table it wrote again.
Status Applier::note_write(std::string_view table) {
  auto it = writes_.find(table);
  if (it == writes_.end()) it = writes_.emplace(std::string(table), 0).first;
  const std::int64_t written = ++it->second;
  if (reindex_ || written < 1024 || (written & (written - 1)) != 0) return {};
  auto rows = single_integer(db_.get(), "SELECT count(*) FROM main." + quote_identifier(std::string(table)));
  if (!rows) return rows.error();
  if (written * 4 < rows.value()) return {};
  return drop_search();
}

// Only inside a transaction: outside one (each write its own) the triggers would be gone for good.
Status Applier::drop_search() {
  if (sqlite3_get_autocommit(db_.get())) return {};
  if (auto s = drop_search_triggers(db_.get()); !s) return s;
  reindex_ = true;
  return {};
}

Result<sqlite3_stmt*> Applier::statement(std::map<std::string, StatementHandle, std::less<>>& cache,
                                         std::string_view table, Kind kind) {
  if (auto it = cache.find(table); it != cache.end()) return it->second.get();
  const Table* declared = host_.schema().find(table);
  if (!declared) return error("store.unknown_table", "no table '" + std::string(table) + "' in the schema");
  std::string sql;
  // A row that is already there is updated only where a value differs: a row the server sends
  // back as it is here (the echo of a local write, a checkpoint that moves nothing) then writes
  // nothing, so no watched query runs again for it and the search triggers stay still.
  std::string upsert = " ON CONFLICT(id) DO ";
  if (declared->columns.empty()) {
    upsert += "NOTHING";
  } else {
    std::string set, differs;
    for (const auto& column : declared->columns) {
      const std::string name = quote_identifier(column.name);
      set += (set.empty() ? "" : ", ") + name + " = excluded." + name;
      differs += (differs.empty() ? "" : " OR ") + name + " IS NOT excluded." + name;
    }
    upsert += "UPDATE SET " + set + " WHERE " + differs;
  }
  if (kind == Kind::put_values) {
    sql = "INSERT INTO main." + quote_identifier(declared->name) + " (id";
    for (const auto& column : declared->columns) sql += ", " + quote_identifier(column.name);
    sql += ") VALUES (?1";
    for (std::size_t i = 0; i < declared->columns.size(); ++i) sql += ", ?" + std::to_string(i + 2);
    sql += ")" + upsert;
  } else if (kind == Kind::put_json) {
    // json_extract reads each declared key; SQLite keeps the parsed object between the calls.
    sql = "INSERT INTO main." + quote_identifier(declared->name) + " (id";
    for (const auto& column : declared->columns) sql += ", " + quote_identifier(column.name);
    sql += ") VALUES (?1";
    for (const auto& column : declared->columns) {
      std::string path = "$.\"" + column.name + "\"";
      sql += ", json_extract(?2, '" + path + "')";
    }
    sql += ")" + upsert;
  } else {
    sql = "DELETE FROM main." + quote_identifier(declared->name) + " WHERE id = ?1";
  }
  auto prepared = prepare(db_.get(), sql);
  if (!prepared) return prepared.error();
  auto* raw = prepared.value().get();
  cache.emplace(std::string(table), std::move(prepared.value()));
  return raw;
}

Status Applier::put(std::string_view table, std::string_view id, std::string_view data_json) {
  if (auto noted = note_write(table); !noted) return noted;
  auto s = statement(puts_, table, Kind::put_json);
  if (!s) return s.error();
  sqlite3_stmt* st = s.value();
  sqlite3_bind_text64(st, 1, id.data(), id.size(), SQLITE_STATIC, SQLITE_UTF8);
  sqlite3_bind_text64(st, 2, data_json.data(), data_json.size(), SQLITE_STATIC, SQLITE_UTF8);
  int rc = sqlite3_step(st);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  if (rc != SQLITE_DONE) return sql_error(db_.get());
  return {};
}

Status Applier::put_values(std::string_view table, std::string_view id, const std::vector<ColumnValue>& values) {
  if (auto noted = note_write(table); !noted) return noted;
  auto s = statement(value_puts_, table, Kind::put_values);
  if (!s) return s.error();
  sqlite3_stmt* st = s.value();
  if (static_cast<int>(values.size()) + 1 != sqlite3_bind_parameter_count(st))
    return error("store.misuse", "put_values: " + std::to_string(values.size()) + " values for table '" + std::string(table) + "'");
  sqlite3_bind_text64(st, 1, id.data(), id.size(), SQLITE_STATIC, SQLITE_UTF8);
  for (std::size_t i = 0; i < values.size(); ++i) {
    int at = static_cast<int>(i) + 2;
    const auto& value = values[i];
    if (auto* n = std::get_if<std::int64_t>(&value)) sqlite3_bind_int64(st, at, *n);
    else if (auto* d = std::get_if<double>(&value)) sqlite3_bind_double(st, at, *d);
    else if (auto* t = std::get_if<std::string_view>(&value)) sqlite3_bind_text64(st, at, t->data(), t->size(), SQLITE_STATIC, SQLITE_UTF8);
    else sqlite3_bind_null(st, at);
  }
  int rc = sqlite3_step(st);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  if (rc != SQLITE_DONE) return sql_error(db_.get());
  return {};
}

Status Applier::remove(std::string_view table, std::string_view id) {
  if (auto noted = note_write(table); !noted) return noted;
  auto s = statement(removes_, table, Kind::remove);
  if (!s) return s.error();
  sqlite3_stmt* st = s.value();
  sqlite3_bind_text64(st, 1, id.data(), id.size(), SQLITE_STATIC, SQLITE_UTF8);
  int rc = sqlite3_step(st);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  if (rc != SQLITE_DONE) return sql_error(db_.get());
  return {};
}

Status Applier::clear() {
  // Every row goes, and a new download follows: the indexes are made again from what remains.
  if (auto s = drop_search(); !s) return s;
  cleared_ = true;
  for (const auto& table : host_.schema().tables)
    if (auto s = store::exec(db_.get(), "DELETE FROM main." + quote_identifier(table.name)); !s) return s;
  // As in complete(): keep the next transaction id beyond every id the queue held.
  if (auto s = store::exec(db_.get(),
                           "INSERT OR REPLACE INTO velmora_meta(key, value) SELECT 'next_tx', max("
                           "coalesce((SELECT value FROM velmora_meta WHERE key = 'next_tx'), 1),"
                           "coalesce((SELECT max(tx_id) FROM velmora_crud), 0) + 1)");
      !s)
    return s;
  if (auto s = store::exec(db_.get(), std::string("DELETE FROM main.") + kQueueTable); !s) return s;
  removed_from_queue_ += sqlite3_changes64(db_.get());
  return {};
}

Result<std::int64_t> Applier::upload_queue_count() { return single_integer(db_.get(), "SELECT count(*) FROM velmora_crud"); }

Result<std::int64_t> Applier::last_queued_id() {
  return single_integer(db_.get(), "SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 'velmora_crud'");
}

Status Applier::exec(std::string_view sql) { return store::exec(db_.get(), sql); }

}  // namespace velmora::store
