/*
 * Opens and migrates one SQLite file, then serves writes from one worker thread and reads from
 * another, each with its own connection. The constructor queues a setup task on both workers; the
 * reader's task blocks on a shared future until the writer has the schema in place, and operations
 * posted later stand behind them. New writes pass through in_write_lane, which runs them or parks
 * them while a page holds a transaction open. An update hook gathers changed tables and queued
 * entries during a write, so that finish_transaction can tell the listeners once the commit has
 * succeeded.
 */
#include "store/database.h"

#include <algorithm>

#include "base/log.h"
#include "store/applier.h"
#include "store/search_index.h"

namespace velmora::store {

namespace {

// Brings an existing file up to the schema: new tables, new columns, new indexes. Runs inside
// one transaction so that a half-migrated file is never left behind.
Status apply_schema(sqlite3* db, const Schema& schema) {
  // IMMEDIATE takes the write lock up front, so a competing writer is met here and not halfway
  // through the changes. A failed BEGIN has nothing to undo, hence the plain return; later errors
  // go through fail, which rolls back first.
  if (auto s = exec(db, "BEGIN IMMEDIATE"); !s) return s;
  auto fail = [db](Error e) -> Status {
    (void)exec(db, "ROLLBACK");
    return e;
  };
  if (auto s = create_bookkeeping(db); !s) return fail(s.error());
  for (const auto& table : schema.tables) {
    if (auto s = exec(db, create_table_sql(table)); !s) return fail(s.error());
    auto info = prepare(db, "SELECT name FROM pragma_table_info(?1)");
    if (!info) return fail(info.error());
    sqlite3_bind_text(info.value().get(), 1, table.name.c_str(), -1, SQLITE_TRANSIENT);
    std::set<std::string> present;
    while (sqlite3_step(info.value().get()) == SQLITE_ROW)
      present.insert(reinterpret_cast<const char*>(sqlite3_column_text(info.value().get(), 0)));
    for (const auto& column : table.columns) {
      if (present.count(column.name)) continue;
      std::string type = column.type == ColumnType::text ? "TEXT" : column.type == ColumnType::integer ? "INTEGER" : "REAL";
      // SQLite appends an added column after the existing ones and fills old rows with NULL. A
      // migrated file can therefore have another column order than a new one, which shows in
      // SELECT *.
      if (auto s = exec(db, "ALTER TABLE main." + quote_identifier(table.name) + " ADD COLUMN " + quote_identifier(column.name) + " " + type); !s)
        return fail(s.error());
    }
    // Indexes follow the columns because an index may cover a column that was added just above.
    for (const auto& index : table.indexes)
      if (auto s = exec(db, create_index_sql(table, index)); !s) return fail(s.error());
  }
  // A local index a later build no longer keeps is dropped: it would slow writes for nothing, or
  // mislead the planner as the retired ones did.
  std::vector<std::string> retired;
  {
    // An underscore is a wildcard in LIKE; the escapes make it literal, so that only names
    // starting with exactly velmora_local_ are candidates for dropping.
    auto existing = prepare(db, "SELECT name FROM main.sqlite_master WHERE type = 'index' AND name LIKE 'velmora\\_local\\_%' ESCAPE '\\'");
    if (!existing) return fail(existing.error());
    while (sqlite3_step(existing.value().get()) == SQLITE_ROW) {
      std::string name = reinterpret_cast<const char*>(sqlite3_column_text(existing.value().get(), 0));
      bool kept = std::any_of(local_indexes().begin(), local_indexes().end(), [&](const LocalIndex& index) { return index.name == name; });
      if (!kept) retired.push_back(std::move(name));
    }
  }
  // The names were collected first and the SELECT finalised at the end of its block, because
  // SQLite refuses to drop an index while another statement on the connection is still reading.
  for (const auto& name : retired)
    if (auto s = exec(db, "DROP INDEX IF EXISTS main." + quote_identifier(name)); !s) return fail(s.error());
  for (const auto& index : local_indexes())
    if (auto sql = create_local_index_sql(schema, index))
      if (auto s = exec(db, *sql); !s) return fail(s.error());
  if (auto s = apply_search_indexes(db, schema); !s) return fail(s.error());
  if (auto s = exec(db, "COMMIT"); !s) return fail(s.error());
  return {};
}

}  // namespace

// visible_ is filled before the setup tasks are posted, so both threads find it complete and it
// needs no lock; nothing changes it afterwards.
Database::Database(std::filesystem::path file, Schema schema)
    : path_(std::move(file)),
      name_(path_.filename().string()),
      schema_(std::move(schema)),
      ready_(writer_ready_.get_future().share()),
      writer_thread_("db-write"),
      reader_thread_("db-read") {
  for (const auto& table : schema_.tables) visible_.insert(table.name);
  writer_thread_.post([this] { initialise_writer(); });
  reader_thread_.post([this] { initialise_reader(); });
}

Database::~Database() = default;

void Database::initialise_writer() {
  // The promise must be fulfilled exactly once on every path out of this method: the reader's
  // setup and open_applier block on it. The error is also kept in writer_error_, where later write
  // tasks find it through failed().
  auto fail = [this](Error e) {
    log::error("store", "cannot open " + path_.string() + ": " + e.message);
    writer_error_ = e;
    writer_ready_.set_value(Status(std::move(e)));
  };
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  auto db = open_connection(path_.string());
  if (!db) return fail(db.error());
  if (auto s = apply_schema(db.value().get(), schema_); !s) return fail(s.error());
  if (auto s = install_capture(db.value().get(), schema_, &capture_); !s) return fail(s.error());
  // The next transaction id survives restarts even when the queue is empty, so an id the server
  // has seen is never handed out again.
  auto stored = single_integer(db.value().get(), "SELECT coalesce(max(value), 0) FROM velmora_meta WHERE key = 'next_tx'");
  auto queued = single_integer(db.value().get(), "SELECT coalesce(max(tx_id), 0) + 1 FROM velmora_crud");
  if (!stored) return fail(stored.error());
  if (!queued) return fail(queued.error());
  // Takes the larger of the written-down id and the one after the highest queued. With 5 stored
  // and 7 the highest in the queue it is 8; with 9 stored and an empty queue, max(1, 9, 1) gives
  // 9; a new file starts at 1.
  next_transaction_ = std::max({std::int64_t{1}, stored.value(), queued.value()});
  // Installed after the migration, so that rows touched by the setup are not counted as page
  // changes.
  sqlite3_update_hook(db.value().get(), &Database::on_update, this);
  writer_ = std::make_unique<PageConnection>(std::move(db.value()), schema_);
  writer_ready_.set_value(Status());
}

void Database::initialise_reader() {
  // Blocks the reader thread until the writer's setup has ended, so this connection is opened on a
  // file that already has its tables. A writer error is copied, which makes reads fail with the
  // same message as writes.
  Status writer = ready_.get();
  if (!writer) {
    reader_error_ = writer.error();
    return;
  }
  auto db = open_connection(path_.string());
  if (!db) {
    reader_error_ = db.error();
    return;
  }
  if (auto s = exec(db.value().get(), "PRAGMA query_only = 1"); !s) {
    reader_error_ = s.error();
    return;
  }
  reader_ = std::make_unique<PageConnection>(std::move(db.value()), schema_);
}

// SQLite calls this for each changed row, inside the statement that changes it and so on the
// writer thread; the counters need no lock. Inserts into the queue table are counted, while its
// deletions, as made by complete, are ignored.
void Database::on_update(void* self_ptr, int op, const char*, const char* table, sqlite3_int64) {
  auto* self = static_cast<Database*>(self_ptr);
  std::string_view name(table);
  if (self->visible_.count(name)) {
    if (!self->changed_.count(std::string(name))) self->changed_.emplace(name);
  } else if (op == SQLITE_INSERT && name == kQueueTable) {
    ++self->queued_;
  }
}

// The listeners are copied under the lock and called without it, so a listener may add or remove
// listeners without deadlocking. One removed meanwhile can still receive this call.
void Database::notify(const CommitInfo& info) {
  std::vector<CommitListener> listeners;
  {
    std::lock_guard lock(listeners_mutex_);
    for (auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  for (auto& listener : listeners) listener(info);
}

std::uint64_t Database::add_commit_listener(CommitListener listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_[next_listener_] = std::move(listener);
  return next_listener_++;
}

void Database::remove_commit_listener(std::uint64_t id) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.erase(id);
}

const Error* Database::failed() const {
  if (writer_error_) return &*writer_error_;
  return nullptr;
}

// Answers from the reader thread because its setup ends last: success here means that both
// connections are open.
void Database::ready(Done<void> done) {
  reader_thread_.post([this, done = std::move(done)] {
    if (reader_error_) return done(*reader_error_);
    done(Status());
  });
}

// ---- writer: transactions -------------------------------------------------------------------

void Database::in_write_lane(std::function<void()> task) {
  if (open_transaction_) {
    waiting_.push_back(std::move(task));
    return;
  }
  task();
}

void Database::release_waiting() {
  // The queue is emptied before the tasks run, since in_write_lane may push onto it again. With
  // execute A, begin B, execute C waiting, A runs, B opens a transaction and C is parked anew.
  // Writes posted meanwhile run after this task, so they stay behind C.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  // A waiting begin may open a transaction again; whatever follows it waits anew, in order.
  for (auto& task : waiting) in_write_lane(std::move(task));
}

Status Database::start_transaction() {
  if (auto s = exec(writer_->handle(), "BEGIN IMMEDIATE"); !s) return s;
  // The id is taken only after BEGIN succeeded, so a failed start uses none. A rollback does not
  // give it back: ids may have gaps but do not repeat.
  capture_ = CaptureState{next_transaction_++};
  changed_.clear();
  queued_ = 0;
  return {};
}

// Ends the transaction for lone writes and page transactions alike. Autocommit is off while SQLite
// still has one open, so a transaction that SQLite already rolled back gets no second ROLLBACK.
// The state is reset even if the commit failed, which lets waiting writes proceed.
Status Database::finish_transaction(bool commit) {
  sqlite3* db = writer_->handle();
  Status result;
  if (commit) result = exec(db, "COMMIT");
  if (!sqlite3_get_autocommit(db)) (void)exec(db, "ROLLBACK");  // rollback asked for, or the commit failed
  bool committed = commit && result.ok();
  capture_ = CaptureState{};
  open_transaction_.reset();
  // A commit that changed no visible row and queued nothing is not announced.
  if (committed && (!changed_.empty() || queued_ > 0)) {
    CommitInfo info{CommitSource::local, {changed_.begin(), changed_.end()}, queued_, 0};
    notify(info);
  }
  changed_.clear();
  queued_ = 0;
  return result;
}

void Database::execute(Query query, Done<QueryResult> done) {
  writer_thread_.post([this, query = std::move(query), done = std::move(done)]() mutable {
    in_write_lane([this, query = std::move(query), done = std::move(done)] {
      if (auto* e = failed()) return done(*e);
      if (auto s = start_transaction(); !s) return done(s.error());
      auto result = writer_->run(query, Access::read_write);
      if (!result) {
        (void)finish_transaction(false);
        return done(result.error());
      }
      if (auto s = finish_transaction(true); !s) return done(s.error());
      done(std::move(result));
    });
  });
}

void Database::begin(Done<std::int64_t> done) {
  writer_thread_.post([this, done = std::move(done)]() mutable {
    in_write_lane([this, done = std::move(done)] {
      if (auto* e = failed()) return done(*e);
      if (auto s = start_transaction(); !s) return done(s.error());
      // From here on in_write_lane parks new writes. A lone execute leaves this unset, since it
      // starts and finishes within one task and nothing can come between.
      open_transaction_ = capture_.transaction;
      done(*open_transaction_);
    });
  });
}

namespace {
Error not_open(std::int64_t transaction) {
  return error("store.no_such_transaction", "transaction " + std::to_string(transaction) + " is not open");
}
}  // namespace

void Database::execute_in(std::int64_t transaction, Query query, Done<QueryResult> done) {
  // Bypasses in_write_lane, as do commit and rollback: parked behind the very transaction they
  // belong to, they would never run.
  writer_thread_.post([this, transaction, query = std::move(query), done = std::move(done)] {
    if (auto* e = failed()) return done(*e);
    if (open_transaction_ != transaction) return done(not_open(transaction));
    auto result = writer_->run(query, Access::read_write);
    if (!result && sqlite3_get_autocommit(writer_->handle())) {
      // SQLite rolled the whole transaction back (I/O error, disk full…): it is over.
      (void)finish_transaction(false);
      release_waiting();
    }
    done(std::move(result));
  });
}

void Database::commit(std::int64_t transaction, Done<void> done) {
  writer_thread_.post([this, transaction, done = std::move(done)] {
    if (auto* e = failed()) return done(*e);
    if (open_transaction_ != transaction) return done(not_open(transaction));
    // The reply goes out before the waiting writes run, so callers hear of this commit before any
    // write that stood behind it. Waiting writes are released after a failed commit too.
    done(finish_transaction(true));
    release_waiting();
  });
}

void Database::rollback(std::int64_t transaction, Done<void> done) {
  writer_thread_.post([this, transaction, done = std::move(done)] {
    if (auto* e = failed()) return done(*e);
    if (open_transaction_ != transaction) return done(Status());
    done(finish_transaction(false));
    release_waiting();
  });
}

void Database::abandon_open_transaction(Done<bool> done) {
  writer_thread_.post([this, done = std::move(done)] {
    if (auto* e = failed()) return done(*e);
    if (!open_transaction_) return done(false);
    if (auto s = finish_transaction(false); !s) return done(s.error());
    done(true);
    release_waiting();
  });
}

void Database::complete(std::int64_t transaction, std::int64_t last_client_id, Done<std::int64_t> done) {
  writer_thread_.post([this, transaction, last_client_id, done = std::move(done)]() mutable {
    // Needs the lane because it opens its own transaction on the write connection, and SQLite does
    // not nest BEGIN. It bypasses start_transaction, so removing entries uses up no queue id.
    in_write_lane([this, transaction, last_client_id, done = std::move(done)] {
      if (auto* e = failed()) return done(*e);
      sqlite3* db = writer_->handle();
      // Transaction ids live in the queue; before entries leave it, the next id is written down so
      // that ids stay unique across restarts even once the queue is empty.
      auto fail = [&](Error e) {
        if (!sqlite3_get_autocommit(db)) (void)exec(db, "ROLLBACK");
        done(std::move(e));
      };
      if (auto s = exec(db, "BEGIN IMMEDIATE"); !s) return fail(s.error());
      auto statement = prepare(db, "DELETE FROM velmora_crud WHERE tx_id = ?1 AND id <= ?2");
      if (!statement) return fail(statement.error());
      sqlite3_bind_int64(statement.value().get(), 1, transaction);
      sqlite3_bind_int64(statement.value().get(), 2, last_client_id);
      if (sqlite3_step(statement.value().get()) != SQLITE_DONE) return fail(sql_error(db));
      std::int64_t removed = sqlite3_changes64(db);
      if (removed > 0) {
        auto s = exec(db, "INSERT OR REPLACE INTO velmora_meta(key, value) VALUES ('next_tx', " +
                              std::to_string(next_transaction_) + ")");
        if (!s) return fail(s.error());
      }
      if (auto s = exec(db, "COMMIT"); !s) return fail(s.error());
      if (removed > 0) notify(CommitInfo{CommitSource::queue, {}, 0, removed});
      done(removed);
    });
  });
}

// ---- reader ---------------------------------------------------------------------------------

void Database::read(Query query, Done<QueryResult> done) {
  reader_thread_.post([this, query = std::move(query), done = std::move(done)] {
    if (reader_error_) return done(*reader_error_);
    done(reader_->run(query, Access::read_only));
  });
}

void Database::forget_watch(std::string key, Done<void> done) {
  reader_thread_.post([this, key = std::move(key), done = std::move(done)] {
    if (reader_error_) return done(*reader_error_);
    reader_->forget(key);
    done(Status());
  });
}

void Database::next_crud_transaction(Done<std::optional<CrudTransaction>> done) {
  reader_thread_.post([this, done = std::move(done)] {
    if (reader_error_) return done(*reader_error_);
    sqlite3* db = reader_->handle();
    // One read transaction, so that the first entry and its siblings come from the same snapshot.
    if (auto s = exec(db, "BEGIN"); !s) return done(s.error());
    auto statement = prepare(db,
                             "SELECT id, tx_id, op, tbl, row_id, data, json_valid(data) FROM velmora_crud"
                             " WHERE tx_id = (SELECT tx_id FROM velmora_crud ORDER BY id LIMIT 1) ORDER BY id");
    if (!statement) {
      (void)exec(db, "ROLLBACK");
      return done(statement.error());
    }
    std::optional<CrudTransaction> transaction;
    int rc;
    while ((rc = sqlite3_step(statement.value().get())) == SQLITE_ROW) {
      sqlite3_stmt* s = statement.value().get();
      // sqlite3_column_text returns null for an SQL NULL, which std::string must not be built
      // from.
      auto text = [s](int c) {
        auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        return std::string(t ? t : "");
      };
      CrudEntry entry{sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), text(2), text(3), text(4), std::nullopt};
      if (sqlite3_column_type(s, 5) != SQLITE_NULL) {
        entry.data_json = text(5);
        entry.data_valid = sqlite3_column_int(s, 6) != 0;
      }
      if (!transaction) transaction = CrudTransaction{entry.transaction_id, {}};
      transaction->entries.push_back(std::move(entry));
    }
    // The error text is copied at once, as the next calls on this connection may overwrite it. The
    // statement is finalised before COMMIT because a running one would keep the read snapshot
    // alive.
    Error failure = sql_error(db);
    statement.value().reset();
    (void)exec(db, "COMMIT");
    if (rc != SQLITE_DONE) return done(failure);
    done(std::move(transaction));
  });
}

void Database::upload_queue_count(Done<std::int64_t> done) {
  reader_thread_.post([this, done = std::move(done)] {
    if (reader_error_) return done(*reader_error_);
    done(single_integer(reader_->handle(), "SELECT count(*) FROM velmora_crud"));
  });
}

// Runs on the calling thread and blocks until the writer's setup has ended; the other operations
// only post a task.
Result<std::unique_ptr<Applier>> Database::open_applier() {
  Status status = ready_.get();
  if (!status) return status.error();
  auto db = open_connection(path_.string());
  if (!db) return db.error();
  ApplierHost& host = *this;  // the Applier sees this much of the database
  return std::make_unique<Applier>(host, std::move(db.value()));
}

}  // namespace velmora::store
