/*
 * Keeps the op log of a sync stream in SQLite and turns it into visible rows. Data lines go
 * through store_data() into one open transaction, the batch, which changes the op log, the bucket
 * checksums and their in-memory mirror buckets_ together until flush() commits it. apply() then
 * writes the winning op of each changed row through applier_, for all buckets or up to a priority,
 * unless a local write holds the gate closed. in_transaction() flushes an open batch before its
 * own work. open() has to come first, since it creates the tables and loads buckets_.
 */
#include "sync/bucket_storage.h"

#include <chrono>
#include <algorithm>
#include <random>

#include <simdjson.h>

#include "base/log.h"

namespace velmora::sync {

namespace {

// Runs at every open(), so each statement has to tolerate what already exists. velmora_crud is not
// created here and must be there beforehand, or creating the trigger fails. The trigger's
// 9223372036854775807 is the largest signed 64-bit integer, so no smaller write checkpoint reaches
// it in apply(). The touched table is keyed by row: marking a row twice leaves one entry.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS velmora_sync_buckets (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  last_op INTEGER NOT NULL DEFAULT 0,
  last_applied_op INTEGER NOT NULL DEFAULT 0,
  add_checksum INTEGER NOT NULL DEFAULT 0,
  op_checksum INTEGER NOT NULL DEFAULT 0,
  priority INTEGER NOT NULL DEFAULT 3,
  count_at_last INTEGER NOT NULL DEFAULT 0,
  count_since_last INTEGER NOT NULL DEFAULT 0
) STRICT;
CREATE TABLE IF NOT EXISTS velmora_sync_oplog (
  bucket INTEGER NOT NULL,
  op_id INTEGER NOT NULL,
  row_type TEXT NOT NULL,
  row_id TEXT NOT NULL,
  subkey TEXT,
  data TEXT,
  hash INTEGER NOT NULL
) STRICT;
-- One random-order index only (rows are looked up by type and id); ops arrive in op id order, so
-- the second index grows at its end. A first sync writes each page once or twice, not per row.
-- A first download into an empty op log goes without it (see OpRowMap in bucket_storage.h); a file left
-- without it is given it back here.
CREATE INDEX IF NOT EXISTS velmora_sync_oplog_by_row ON velmora_sync_oplog (row_type, row_id, bucket);
CREATE INDEX IF NOT EXISTS velmora_sync_oplog_by_op ON velmora_sync_oplog (bucket, op_id);
CREATE TABLE IF NOT EXISTS velmora_sync_touched (
  row_type TEXT NOT NULL,
  row_id TEXT NOT NULL,
  PRIMARY KEY (row_type, row_id)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS velmora_sync_kv (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS velmora_sync_state (priority INTEGER PRIMARY KEY, last_synced_at INTEGER NOT NULL);
-- Every local write (an entry entering the upload queue, in the page's own transaction) marks its
-- row for re-evaluation and closes the apply gate until a write checkpoint covers it.
CREATE TRIGGER IF NOT EXISTS velmora_sync_local_write AFTER INSERT ON velmora_crud BEGIN
  INSERT OR IGNORE INTO velmora_sync_touched (row_type, row_id) VALUES (NEW.tbl, NEW.row_id);
  INSERT OR REPLACE INTO velmora_sync_kv (key, value) VALUES ('write_target', '9223372036854775807');
END;
)sql";

// Builds a random UUID in lower-case hex. Each call of the device gives a wider number, of which
// the cast keeps the low byte.
std::string new_client_id() {
  std::random_device random;
  std::uint8_t b[16];
  for (auto& byte : b) byte = static_cast<std::uint8_t>(random());
  // Only the marked bits are forced, the rest stay random: 0xa7 becomes 0x47 here, and 0xf3
  // becomes 0xb3 on the next line.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[b[i] >> 4];
    out += digits[b[i] & 0x0f];
  }
  return out;
}

// SQLITE_STATIC makes SQLite keep the pointer without copying, so the text must stay alive and
// unchanged until the statement has been stepped. run() clears the bindings afterwards, which
// keeps a cached statement from holding a dangling pointer.
void bind_text(sqlite3_stmt* s, int index, std::string_view text) {
  sqlite3_bind_text64(s, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// Steps a statement that returns no rows (or whose rows are not wanted) and resets it.
Status run(sqlite3* db, sqlite3_stmt* s) {
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
  }
  // Done before the error check, so that a cached statement is ready for its next use after a
  // failure too. Callers have to bind every parameter again each time.
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  if (rc != SQLITE_DONE) return store::sql_error(db);
  return {};
}

// The same index as in kSchema. Both say IF NOT EXISTS, which looks at the name alone, so a change
// to the columns has to be made in both places.
constexpr const char* kRowIndex =
    "CREATE INDEX IF NOT EXISTS velmora_sync_oplog_by_row ON velmora_sync_oplog (row_type, row_id, bucket)";

std::optional<std::int64_t> parse_int(const std::string& text) {
  auto parsed = parse_op_id_text(text);
  if (!parsed) return std::nullopt;
  return parsed.value();
}

}  // namespace

// Prepares each SQL text once and keeps it in statements_, which owns it; the returned pointer is
// borrowed and ends when open() clears the cache. The same text gives the same statement, so a
// caller must reset it after use and must not ask for it again while still stepping it.
Result<sqlite3_stmt*> BucketStorage::cached(const char* sql) {
  if (auto it = statements_.find(sql); it != statements_.end()) return it->second.get();
  auto prepared = store::prepare(applier_.handle(), sql);
  if (!prepared) return prepared.error();
  auto* raw = prepared.value().get();
  statements_.emplace(sql, std::move(prepared.value()));
  return raw;
}

// Runs the body between begin and commit, and rolls back if it returns an error. A rollback undoes
// the file only, so callers such as mark_validated() and delete_buckets() change buckets_ after
// this has returned success. Bodies must not call in_transaction() themselves, as a transaction is
// already open.
Status BucketStorage::in_transaction(const std::function<Status()>& body) {
  if (auto s = flush(); !s) return s;  // a batch of data lines goes first, whole
  if (auto s = applier_.begin(); !s) return s;
  Status result = body();
  if (!result) {
    (void)applier_.rollback();
    return result;
  }
  return applier_.commit();
}

// A missing key is not an error: it gives an empty optional, while a failed step gives the error.
Result<std::optional<std::string>> BucketStorage::kv(const char* key) {
  auto s = cached("SELECT value FROM velmora_sync_kv WHERE key = ?1");
  if (!s) return s.error();
  sqlite3_bind_text(s.value(), 1, key, -1, SQLITE_STATIC);
  std::optional<std::string> value;
  int rc = sqlite3_step(s.value());
  // Copied into a string before the reset, because the reset ends the life of SQLite's column
  // text.
  if (rc == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(s.value(), 0));
  sqlite3_reset(s.value());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return store::sql_error(applier_.handle());
  return value;
}

Status BucketStorage::set_kv(const char* key, const std::string& value) {
  auto s = cached("INSERT OR REPLACE INTO velmora_sync_kv (key, value) VALUES (?1, ?2)");
  if (!s) return s.error();
  sqlite3_bind_text(s.value(), 1, key, -1, SQLITE_STATIC);
  bind_text(s.value(), 2, value);
  return run(applier_.handle(), s.value());
}

// Creates what is missing, loads or makes the client id, and fills buckets_ from the file, all in
// one transaction. The closing statements use INSERT OR IGNORE, so a write target already stored
// is kept rather than pushed back to the maximum.
Status BucketStorage::open() {
  statements_.clear();
  buckets_.clear();
  return in_transaction([this]() -> Status {
    if (auto s = applier_.exec(kSchema); !s) return s;
    auto id = kv("client_id");
    if (!id) return id.error();
    if (id.value()) {
      client_id_ = *id.value();
    } else {
      client_id_ = new_client_id();
      // Stored at once, so that the next open() finds the same id instead of making another.
      if (auto s = set_kv("client_id", client_id_); !s) return s;
    }
    auto statement = store::prepare(applier_.handle(),
                                    "SELECT id, name, last_op, last_applied_op, add_checksum, op_checksum, priority,"
                                    " count_at_last, count_since_last FROM velmora_sync_buckets");
    if (!statement) return statement.error();
    sqlite3_stmt* s = statement.value().get();
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      BucketState b;
      b.id = sqlite3_column_int64(s, 0);
      b.name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
      b.last_op = sqlite3_column_int64(s, 2);
      b.last_applied_op = sqlite3_column_int64(s, 3);
      // Checksums are unsigned 32-bit numbers held in a signed 64-bit column, so 4294967295 is
      // stored as it is and the cast gives it back unchanged.
      b.add_checksum = Checksum{static_cast<std::uint32_t>(sqlite3_column_int64(s, 4))};
      b.op_checksum = Checksum{static_cast<std::uint32_t>(sqlite3_column_int64(s, 5))};
      b.priority = static_cast<std::int32_t>(sqlite3_column_int64(s, 6));
      b.count_at_last = sqlite3_column_int64(s, 7);
      b.count_since_last = sqlite3_column_int64(s, 8);
      buckets_.emplace(b.name, std::move(b));
    }
    if (rc != SQLITE_DONE) return store::sql_error(applier_.handle());
    // Writes queued before this file ever met the sync client (the trigger did not exist yet).
    return applier_.exec(
        "INSERT OR IGNORE INTO velmora_sync_touched (row_type, row_id) SELECT tbl, row_id FROM velmora_crud;"
        "INSERT OR IGNORE INTO velmora_sync_kv (key, value) SELECT 'write_target', '9223372036854775807'"
        " WHERE EXISTS (SELECT 1 FROM velmora_crud)");
  });
}

// Writes every column except id and name from the given state. A stale copy would therefore undo
// newer counters and checksums: pass the current state, or a copy changed from it.
Status BucketStorage::write_bucket(const BucketState& b) {
  auto s = cached(
      "UPDATE velmora_sync_buckets SET last_op = ?2, last_applied_op = ?3, add_checksum = ?4, op_checksum = ?5,"
      " priority = ?6, count_at_last = ?7, count_since_last = ?8 WHERE id = ?1");
  if (!s) return s.error();
  sqlite3_bind_int64(s.value(), 1, b.id);
  sqlite3_bind_int64(s.value(), 2, b.last_op);
  sqlite3_bind_int64(s.value(), 3, b.last_applied_op);
  sqlite3_bind_int64(s.value(), 4, b.add_checksum.value);
  sqlite3_bind_int64(s.value(), 5, b.op_checksum.value);
  sqlite3_bind_int64(s.value(), 6, b.priority);
  sqlite3_bind_int64(s.value(), 7, b.count_at_last);
  sqlite3_bind_int64(s.value(), 8, b.count_since_last);
  return run(applier_.handle(), s.value());
}

// The rows are marked touched before their ops are deleted, since the marks are read from those
// ops. A full apply then gives each row the data of an op left in another bucket, or removes the
// row if there is none. The checksums and the bucket's own entry are left to the caller.
Status BucketStorage::delete_bucket_rows(std::int64_t bucket_id) {
  auto touch = cached(
      "INSERT OR IGNORE INTO velmora_sync_touched (row_type, row_id) SELECT row_type, row_id FROM velmora_sync_oplog"
      " WHERE bucket = ?1");
  if (!touch) return touch.error();
  sqlite3_bind_int64(touch.value(), 1, bucket_id);
  if (auto s = run(applier_.handle(), touch.value()); !s) return s;
  auto remove = cached("DELETE FROM velmora_sync_oplog WHERE bucket = ?1");
  if (!remove) return remove.error();
  sqlite3_bind_int64(remove.value(), 1, bucket_id);
  return run(applier_.handle(), remove.value());
}

// Opens the transaction that later data lines share; while one is open this does nothing. The copy
// of buckets_ is taken before any line changes it, so that flush() and abandon_batch() can return
// to it.
Status BucketStorage::begin_batch() {
  if (batch_) return {};
  if (auto s = applier_.begin(); !s) return s;
  batch_ = Batch{buckets_, std::chrono::steady_clock::now(), 0};
  if (!row_map_) {
    // An empty op log (a first download, or one after a clear): its row index is dropped and the
    // ops of this download are found through the map until restore_row_index().
    auto any = cached("SELECT 1 FROM velmora_sync_oplog LIMIT 1");
    if (!any) return any.error();
    int rc = sqlite3_step(any.value());
    // Reset before the DROP INDEX below, because SQLite refuses to drop an index while a read is
    // still in progress.
    sqlite3_reset(any.value());
    if (rc == SQLITE_DONE) {
      if (auto s = applier_.exec("DROP INDEX IF EXISTS velmora_sync_oplog_by_row"); !s) return s;
      // Set only after the drop has succeeded, as its presence is what sends ops_of_row() to the
      // map instead of the index.
      row_map_.emplace();
      batch_->dropped_row_index = true;
    } else if (rc != SQLITE_ROW) {
      return store::sql_error(applier_.handle());
    }
  }
  return {};
}

// With no batch open this succeeds without doing anything. If the commit fails, buckets_ goes back
// to its state before the batch, and a map begun in this batch is dropped. A map begun in an
// earlier batch stays, because its DROP INDEX is already committed.
Status BucketStorage::flush() {
  if (!batch_) return {};
  Status committed = applier_.commit();
  if (!committed) {
    buckets_ = std::move(batch_->before);  // nothing of the batch is in the file
    if (batch_->dropped_row_index) row_map_.reset();  // the index is back with the rest
  }
  batch_.reset();
  return committed;
}

// Gives up every line stored since the batch began, not just the one that failed. Entries added to
// an older map remain; ops_of_row() checks each against the op log and passes over those that do
// not fit.
void BucketStorage::abandon_batch() {
  if (!batch_) return;
  (void)applier_.rollback();
  buckets_ = std::move(batch_->before);
  if (batch_->dropped_row_index) row_map_.reset();
  batch_.reset();
}

// Ends the time without an index. It does nothing while a batch is open, and the map goes only
// once the index is committed: after a failure ops are still found through it.
Status BucketStorage::restore_row_index() {
  if (!row_map_ || batch_) return {};
  Status status = in_transaction([&]() -> Status { return applier_.exec(kRowIndex); });
  if (status) row_map_.reset();
  return status;
}

// std::hash promises equal results only within one run of the program, so these keys belong in
// memory and never in the file. Two rows may share a key, which is why callers check what they
// find. Zero marks an empty slot, so a hash of 0 is turned into 1.
std::uint64_t OpRowMap::key(std::string_view type, std::string_view id) {
  // Type and id apart: "ab" + "c" and "a" + "bc" are different rows.
  std::uint64_t h = std::hash<std::string_view>{}(type);
  h ^= std::hash<std::string_view>{}(id) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h ? h : 1;
}

// Open addressing with linear probing: an entry goes into the first empty slot from its key
// onward. Equal keys are not merged, so a row with three ops takes three slots. There is no
// removal, and entries of deleted ops stay behind.
void OpRowMap::add(std::uint64_t key, std::int64_t rowid) {
  // The table is kept at most half full, so a probe always meets an empty slot and ends. With 1024
  // slots, the 512th entry still fits and the 513th doubles the table to 2048.
  if ((used_ + 1) * 2 > slots_.size()) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(1024, old.size() * 2), Slot{});
    used_ = 0;
    for (const Slot& slot : old)
      if (slot.key) add(slot.key, slot.rowid);
  }
  // The size is 1024 doubled some number of times, a power of two, so masking with size - 1 gives
  // a valid slot.
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = key & mask;
  while (slots_[at].key) at = (at + 1) & mask;
  slots_[at] = Slot{key, rowid};
  ++used_;
}

// Walks from the key's own slot to the first empty one and gathers each rowid stored under the
// key. The result may hold duplicates and rowids whose op is gone; old contents of the vector are
// dropped first.
void OpRowMap::find(std::uint64_t key, std::vector<std::int64_t>& rowids) const {
  rowids.clear();
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = key & mask; slots_[at].key; at = (at + 1) & mask)
    if (slots_[at].key == key) rowids.push_back(slots_[at].rowid);
}

// Every op the op log holds for a row (any bucket, any subkey): through the row index, or while
// it is dropped through the map, each candidate read back by rowid and checked (a hash shared by
// two rows, an op gone with its bucket or a rolled-back batch).
Status BucketStorage::ops_of_row(std::string_view type, std::string_view id,
                                 const std::function<void(const HeldOp&)>& each) {
  // The subkey handed to the callback is a view into SQLite's memory for the current row, valid
  // only during that call. A callback that needs it later has to copy it.
  sqlite3* db = applier_.handle();
  if (!row_map_) {
    auto take = cached("SELECT rowid, hash, bucket, subkey FROM velmora_sync_oplog WHERE row_type = ?1 AND row_id = ?2");
    if (!take) return take.error();
    sqlite3_stmt* t = take.value();
    bind_text(t, 1, type);
    bind_text(t, 2, id);
    int rc;
    while ((rc = sqlite3_step(t)) == SQLITE_ROW) {
      HeldOp held{sqlite3_column_int64(t, 0), Checksum{static_cast<std::uint32_t>(sqlite3_column_int64(t, 1))},
                  sqlite3_column_int64(t, 2), std::nullopt};
      if (sqlite3_column_type(t, 3) != SQLITE_NULL)
        held.subkey = std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(t, 3)), sqlite3_column_bytes(t, 3));
      each(held);
    }
    sqlite3_reset(t);
    sqlite3_clear_bindings(t);
    if (rc != SQLITE_DONE) return store::sql_error(db);
    return {};
  }
  std::vector<std::int64_t>& rowids = row_candidates_;
  row_map_->find(OpRowMap::key(type, id), rowids);
  if (rowids.empty()) return {};
  // A rowid can appear twice. SQLite gives a new row the highest rowid plus one, so if op 7 was
  // the last and is superseded, its successor gets rowid 7 again and the map holds 7 twice under
  // the same key. Without unique(), store_in_batch() would move that op's checksum twice.
  std::sort(rowids.begin(), rowids.end());
  rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
  auto read = cached("SELECT hash, bucket, subkey, row_type, row_id FROM velmora_sync_oplog WHERE rowid = ?1");
  if (!read) return read.error();
  sqlite3_stmt* r = read.value();
  for (std::int64_t rowid : rowids) {
    sqlite3_bind_int64(r, 1, rowid);
    int rc = sqlite3_step(r);
    if (rc == SQLITE_ROW &&
        std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(r, 3)), sqlite3_column_bytes(r, 3)) == type &&
        std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(r, 4)), sqlite3_column_bytes(r, 4)) == id) {
      HeldOp held{rowid, Checksum{static_cast<std::uint32_t>(sqlite3_column_int64(r, 0))}, sqlite3_column_int64(r, 1),
                  std::nullopt};
      if (sqlite3_column_type(r, 2) != SQLITE_NULL)
        held.subkey = std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(r, 2)), sqlite3_column_bytes(r, 2));
      each(held);
    }
    // Reset on each round, whether or not the row matched, before the next rowid is bound.
    sqlite3_reset(r);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return store::sql_error(db);
  }
  return {};
}

// Success means the line is in the open transaction, not yet in the file for good; that takes
// flush() or the next in_transaction(). A failure part way through a line leaves buckets_ half
// changed, hence the return to the state before the batch.
Status BucketStorage::store_data(const DataLine& line, std::int32_t priority) {
  if (auto s = begin_batch(); !s) return s;
  Status status = store_in_batch(line, priority);
  if (!status) abandon_batch();
  return status;
}

Status BucketStorage::store_in_batch(const DataLine& line, std::int32_t priority) {
  sqlite3* db = applier_.handle();
  auto it = buckets_.find(line.bucket);
  if (it == buckets_.end()) {
    auto insert = cached("INSERT INTO velmora_sync_buckets (name, priority) VALUES (?1, ?2)");
    if (!insert) return insert.error();
    bind_text(insert.value(), 1, line.bucket);
    sqlite3_bind_int64(insert.value(), 2, priority);
    if (auto s = run(db, insert.value()); !s) return s;
    BucketState fresh;
    // Read straight after the insert, before another one replaces the value. The id column is the
    // table's rowid, so this is the bucket's id.
    fresh.id = sqlite3_last_insert_rowid(db);
    fresh.name = line.bucket;
    it = buckets_.emplace(line.bucket, std::move(fresh)).first;
  }
  BucketState& bucket = it->second;
  bucket.priority = priority;
  // Every op already held for this row: the one of this bucket and subkey is superseded; any
  // other (another bucket, another subkey) makes the row "touched", so that the full apply picks
  // its winner among them instead of taking this op's data as it is.
  auto drop = cached("DELETE FROM velmora_sync_oplog WHERE rowid = ?1");
  auto insert = cached(
      "INSERT INTO velmora_sync_oplog (bucket, op_id, row_type, row_id, subkey, data, hash)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  auto touch = cached("INSERT OR IGNORE INTO velmora_sync_touched (row_type, row_id) VALUES (?1, ?2)");
  if (!drop) return drop.error();
  if (!insert) return insert.error();
  if (!touch) return touch.error();
  for (const auto& op : line.data) {
    switch (op.op) {
      case OpType::put:
      case OpType::remove: {
        // An earlier op of the same row (and subkey) in this bucket is superseded: its checksum
        // moves from the live ops to the add checksum.
        std::optional<std::int64_t> superseded;
        bool shared = false;
        Status found = ops_of_row(op.object_type, op.object_id, [&](const HeldOp& held) {
          // A missing subkey matches only a missing one; an empty subkey counts as different from
          // none.
          bool same_subkey = held.subkey ? op.subkey && *op.subkey == *held.subkey : !op.subkey;
          if (held.bucket == bucket.id && same_subkey) {
            // Only noted here and deleted after the lookup, which may still be stepping over the
            // op log.
            superseded = held.rowid;
            // The move leaves the sum of the two unchanged, so the bucket's total still covers
            // every op received. With 30 live and 5 added, replacing an op of 10 by one of 7 gives
            // 27 live and 15 added: the total goes from 35 to 42, by exactly the new 7.
            bucket.op_checksum -= held.hash;
            bucket.add_checksum += held.hash;
          } else {
            shared = true;
          }
        });
        if (!found) return found;
        // A REMOVE leaves no op behind that the apply could find as new, so the touched mark is
        // the only trace that the row has to be looked at again.
        if (shared || op.op == OpType::remove) {
          bind_text(touch.value(), 1, op.object_type);
          bind_text(touch.value(), 2, op.object_id);
          if (auto st = run(db, touch.value()); !st) return st;
        }
        if (superseded) {
          sqlite3_bind_int64(drop.value(), 1, *superseded);
          if (auto st = run(db, drop.value()); !st) return st;
        }
        if (op.op == OpType::put) {
          sqlite3_stmt* s = insert.value();
          sqlite3_bind_int64(s, 1, bucket.id);
          sqlite3_bind_int64(s, 2, op.op_id);
          bind_text(s, 3, op.object_type);
          bind_text(s, 4, op.object_id);
          if (op.subkey) bind_text(s, 5, *op.subkey);
          else sqlite3_bind_null(s, 5);
          if (op.data) bind_text(s, 6, *op.data);
          else sqlite3_bind_null(s, 6);
          sqlite3_bind_int64(s, 7, op.checksum.value);
          if (auto st = run(db, s); !st) return st;
          // Entered right after the insert, while the last rowid is still that of this op. Without
          // it, a later op for the same row would not find this one and both would stay live.
          if (row_map_) row_map_->add(OpRowMap::key(op.object_type, op.object_id), sqlite3_last_insert_rowid(db));
          bucket.op_checksum += op.checksum;
        } else {
          // A REMOVE is not stored as an op, so its checksum counts at once among the added ones.
          bucket.add_checksum += op.checksum;
        }
        break;
      }
      case OpType::move:
        bucket.add_checksum += op.checksum;
        break;
      case OpType::clear:
        // Everything before the CLEAR is replaced by it; its checksum stands for all of it.
        if (auto st = delete_bucket_rows(bucket.id); !st) return st;
        // Assigned, not added: with 15 added and 27 live, a CLEAR of 9 leaves 9 and 0, whatever
        // came before.
        bucket.add_checksum = op.checksum;
        bucket.op_checksum = Checksum{};
        break;
    }
    // Only ever raised here, so an op with a lower id does not move the bucket back.
    if (op.op_id > bucket.last_op) bucket.last_op = op.op_id;
    ++bucket.count_since_last;
    ++batch_->ops;
  }
  // The counters are written once per line rather than per op, in the same transaction as the ops
  // they describe.
  return write_bucket(bucket);
}

// Names that are not in buckets_ are passed over, and if none is left no transaction is opened.
// The rows of a deleted bucket stay visible until a full apply evaluates their touched marks.
Status BucketStorage::delete_buckets(const std::vector<std::string>& names) {
  std::vector<std::string> present;
  for (const auto& name : names)
    if (buckets_.count(name)) present.push_back(name);
  if (present.empty()) return {};
  Status status = in_transaction([&]() -> Status {
    auto remove = cached("DELETE FROM velmora_sync_buckets WHERE id = ?1");
    if (!remove) return remove.error();
    for (const auto& name : present) {
      std::int64_t id = buckets_.at(name).id;
      if (auto s = delete_bucket_rows(id); !s) return s;
      sqlite3_bind_int64(remove.value(), 1, id);
      if (auto s = run(applier_.handle(), remove.value()); !s) return s;
    }
    return {};
  });
  // Entries leave the mirror only after the commit; until then the body still reads their ids from
  // it, and after a failure they have to be there.
  if (status)
    for (const auto& name : present) buckets_.erase(name);
  return status;
}

// Records a checkpoint for the buckets named: each takes the checkpoint's op id as its last op,
// even if its own newest op is older, and starts counting anew. The changes are made on copies,
// which reach buckets_ only after the commit.
Status BucketStorage::mark_validated(const std::vector<Validated>& validated, OpId last_op_id) {
  std::map<std::string, BucketState, std::less<>> updated;
  for (const auto& v : validated) {
    auto it = buckets_.find(v.name);
    if (it == buckets_.end()) continue;  // an empty bucket (checksum 0) never stored anything
    BucketState b = it->second;
    b.last_op = last_op_id;
    b.count_at_last = v.count;
    b.count_since_last = 0;
    b.priority = v.priority;
    updated.emplace(b.name, std::move(b));
  }
  if (updated.empty()) return {};
  Status status = in_transaction([&]() -> Status {
    for (const auto& [name, b] : updated)
      if (auto s = write_bucket(b); !s) return s;
    return {};
  });
  if (status)
    for (auto& [name, b] : updated) buckets_[name] = std::move(b);
  return status;
}

// Makes the op log visible in one transaction: gate, choice of winners, writing the rows, then
// moving the applied marks on. A failed step rolls all of it back. A closed gate is not an error
// but an outcome, and stats is filled only when the apply has happened.
Result<ApplyOutcome> BucketStorage::apply(const ApplyRequest& request, ApplyStats* stats) {
  sqlite3* db = applier_.handle();
  const bool full = !request.max_priority;
  ApplyOutcome outcome = ApplyOutcome::applied;
  ApplyStats counted;
  bool made_row_index = false;
  Status status = in_transaction([&]() -> Status {
    if (request.gate == GateCheck::require) {
      // Checked inside the write transaction: no local write can slip in between.
      auto queued = queue_count();
      if (!queued) return queued.error();
      auto target = write_target();
      if (!target) return target.error();
      // No target means that no local write is waiting. Otherwise the checkpoint must have reached
      // it: with a target of 57, a checkpoint of 56 or none at all keeps the gate closed, and 57
      // opens it.
      bool satisfied = !target.value() || (request.write_checkpoint && *target.value() <= *request.write_checkpoint);
      if (queued.value() > 0 || !satisfied) {
        outcome = ApplyOutcome::gate_closed;
        return {};
      }
    }
    // Touched rows and a partial apply look rows up in the op log by type and id.
    if (row_map_) {
      // A full apply with nothing touched takes its data straight from the new ops and needs no
      // index, so a first download is spared building it here.
      bool lookups = !full;
      if (!lookups) {
        auto any = cached("SELECT 1 FROM velmora_sync_touched LIMIT 1");
        if (!any) return any.error();
        int rc = sqlite3_step(any.value());
        sqlite3_reset(any.value());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return store::sql_error(db);
        lookups = rc == SQLITE_ROW;
      }
      if (lookups) {
        if (auto st = applier_.exec(kRowIndex); !st) return st;
        // Only noted, because the transaction may still roll back and take the index with it; the
        // map is released after the commit.
        made_row_index = true;
      }
    }
    const char* sql =
        full ? "SELECT o.row_type, o.row_id, o.data"
               " FROM velmora_sync_buckets b CROSS JOIN velmora_sync_oplog o ON o.bucket = b.id AND o.op_id > b.last_applied_op"
               " WHERE NOT EXISTS (SELECT 1 FROM velmora_sync_touched t WHERE t.row_type = o.row_type AND t.row_id = o.row_id)"
               " UNION ALL"
               " SELECT t.row_type, t.row_id, (SELECT r.data FROM velmora_sync_oplog r"
               "   WHERE r.row_type = t.row_type AND r.row_id = t.row_id ORDER BY r.op_id DESC LIMIT 1)"
               " FROM velmora_sync_touched t"
             : "SELECT o.row_type, o.row_id, (SELECT r.data FROM velmora_sync_oplog r"
               "   JOIN velmora_sync_buckets rb ON rb.id = r.bucket AND rb.priority <= ?1"
               "   WHERE r.row_type = o.row_type AND r.row_id = o.row_id ORDER BY r.op_id DESC LIMIT 1)"
               " FROM velmora_sync_buckets b CROSS JOIN velmora_sync_oplog o ON o.bucket = b.id AND o.op_id > b.last_applied_op"
               " WHERE b.priority <= ?1";
    // CROSS JOIN keeps the buckets the outer loop, so that only their new ops are read, through
    // (bucket, op_id). Without statistics the planner scanned the whole op log instead, data and
    // all: tens of MiB read at every reconnect of a large workspace for no new op at all.
    // Full: a new op's data is the row's, unless the row is touched (held by another bucket or
    // subkey, removed, written locally, its bucket deleted); touched rows take the data of their
    // newest op anywhere. Partial: the newest op among the buckets in scope. A row listed twice is
    // written twice with the same winner, cheaper than sorting a first sync to drop duplicates.
    auto rows = cached(sql);
    if (!rows) return rows.error();
    sqlite3_stmt* s = rows.value();
    if (!full) sqlite3_bind_int64(s, 1, *request.max_priority);
    auto touch = cached("INSERT OR IGNORE INTO velmora_sync_touched (row_type, row_id) VALUES (?1, ?2)");
    if (!touch) return touch.error();
    int rc;
    Status failure;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      // These views point into the current result row and are good until the next step, so
      // everything done with type, id and data has to finish within this round.
      std::string_view type(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), sqlite3_column_bytes(s, 0));
      std::string_view id(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), sqlite3_column_bytes(s, 1));
      if (!applier_.has_table(type)) {
        ++counted.rows_skipped;  // kept in the op log; not visible
        continue;
      }
      Status written;
      // For a touched row, NULL also means that the subquery found no op left, as after a REMOVE
      // or the deletion of its only bucket; the visible row then has to go.
      if (sqlite3_column_type(s, 2) == SQLITE_NULL) {
        written = applier_.remove(type, id);
        if (written) ++counted.rows_removed;
      } else {
        std::string_view data(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)), sqlite3_column_bytes(s, 2));
        if (!decode_row(type, data)) {
          // Not JSON: the row stays as it was (a service bug; the rest of the checkpoint goes on).
          log::warn("sync", "row " + std::string(type) + "/" + std::string(id) + " not applied: its data is not JSON");
          ++counted.rows_skipped;
          continue;
        }
        // Uses the values decode_row() has just left in row_values_; the next call overwrites
        // them.
        written = applier_.put_values(type, id, row_values_);
        if (written) ++counted.rows_put;
      }
      if (!written) {
        failure = written;
        break;
      }
      // The mark can be written while the query is still running, because the partial query does
      // not read the touched table.
      if (!full) {
        // A newer op of this row may sit in a bucket of lower priority; the full apply decides.
        bind_text(touch.value(), 1, type);
        bind_text(touch.value(), 2, id);
        if (auto st = run(db, touch.value()); !st) {
          failure = st;
          break;
        }
      }
    }
    if (failure.ok() && rc != SQLITE_DONE && rc != SQLITE_ROW) failure = store::sql_error(db);
    // Comes before the error return as well, so that the cached query is not left in the middle of
    // a read.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (!failure) return failure;

    // From here on the ops count as applied: the next apply reads only those with an op id above
    // last_applied_op.
    if (full) {
      if (auto st = applier_.exec(
              "UPDATE velmora_sync_buckets SET last_applied_op = last_op;"
              "DELETE FROM velmora_sync_touched;"
              "DELETE FROM velmora_sync_kv WHERE key = 'write_target';");
          !st)
        return st;
    } else {
      // This also moves past ops that a bucket of lower priority may outrank, so the full apply
      // would no longer see them as new. The touched marks bring those rows back: with op 10 in
      // priority 1 and op 12 in priority 3, a partial apply up to 1 shows op 10, and the full one
      // then shows op 12.
      auto move = cached("UPDATE velmora_sync_buckets SET last_applied_op = last_op WHERE priority <= ?1");
      if (!move) return move.error();
      sqlite3_bind_int64(move.value(), 1, *request.max_priority);
      if (auto st = run(db, move.value()); !st) return st;
    }
    auto state = cached("INSERT OR REPLACE INTO velmora_sync_state (priority, last_synced_at) VALUES (?1, ?2)");
    if (!state) return state.error();
    // Each priority has its own row for the time of its last apply; a full one goes under
    // kFullSyncPriority, the row that synced_at() reads.
    sqlite3_bind_int64(state.value(), 1, full ? kFullSyncPriority : *request.max_priority);
    sqlite3_bind_int64(state.value(), 2, request.now_us);
    return run(db, state.value());
  });
  if (!status) return status.error();
  // The index is committed now, so lookups can leave the map. After an error this line is not
  // reached, and the map remains in use.
  if (made_row_index) row_map_.reset();
  if (outcome == ApplyOutcome::applied) {
    // Repeats in memory what the UPDATE did in the file, with the same condition on priority.
    for (auto& [name, b] : buckets_)
      if (full || b.priority <= *request.max_priority) b.last_applied_op = b.last_op;
    if (stats) *stats = counted;
  }
  return outcome;
}

// The row's data object as the values of the table's declared columns, as json_extract would
// give them: keys the table lacks are dropped, missing ones are NULL, the first of duplicate keys
// counts, true/false are 1/0, nested objects and arrays are their JSON text. Data that is JSON
// but not an object gives a row of NULLs.
bool BucketStorage::decode_row(std::string_view type, std::string_view json) {
  // The map from column name to position is built at the first row of a type and reused. A type
  // without a table gets zero columns, so all its keys are dropped.
  auto found = columns_.find(type);
  if (found == columns_.end()) {
    Columns made;
    const store::Table* table = applier_.schema().find(type);
    for (std::size_t i = 0; table && i < table->columns.size(); ++i) made.index.emplace(table->columns[i].name, i);
    made.count = table ? table->columns.size() : 0;
    found = columns_.emplace(std::string(type), std::move(made)).first;
  }
  const Columns& columns = found->second;
  // Every column starts as NULL and not set, which is what a key missing from the data leaves
  // behind.
  row_values_.assign(columns.count, nullptr);
  row_set_.assign(columns.count, false);
  row_texts_.clear();
  // One text per column is the most there can be, since row_set_ lets each column be filled once;
  // push_back therefore stays within the reserved space.
  row_texts_.reserve(columns.count);  // no reallocation: the values point into these texts
  simdjson::dom::element document;
  // String values are views into the parser's own buffers, so they last only until the next parse.
  // The caller has to write the row before decoding another.
  if (row_parser_.parse(json.data(), json.size()).get(document) != simdjson::SUCCESS) return false;
  simdjson::dom::object object;
  if (document.get_object().get(object) != simdjson::SUCCESS) return true;
  for (auto field : object) {
    auto it = columns.index.find(field.key);
    // Checking the flag rather than the value matters for a first key that is null: in
    // {"a":null,"a":1} column a stays NULL.
    if (it == columns.index.end() || row_set_[it->second]) continue;
    row_set_[it->second] = true;
    auto& value = row_values_[it->second];
    const auto& element = field.value;
    switch (element.type()) {
      case simdjson::dom::element_type::STRING: value = element.get_string().value_unsafe(); break;
      case simdjson::dom::element_type::INT64: value = element.get_int64().value_unsafe(); break;
      case simdjson::dom::element_type::UINT64: {
        std::uint64_t u = element.get_uint64().value_unsafe();
        // SQLite integers are signed: 9223372036854775807 stays an integer, while
        // 9223372036854775808 becomes a real and may lose digits.
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) value = static_cast<std::int64_t>(u);
        else value = static_cast<double>(u);
        break;
      }
      case simdjson::dom::element_type::DOUBLE: value = element.get_double().value_unsafe(); break;
      case simdjson::dom::element_type::BOOL: value = std::int64_t{element.get_bool().value_unsafe() ? 1 : 0}; break;
      case simdjson::dom::element_type::NULL_VALUE: value = nullptr; break;
      case simdjson::dom::element_type::ARRAY:
      case simdjson::dom::element_type::OBJECT:
        row_texts_.push_back(simdjson::minify(element));
        value = std::string_view(row_texts_.back());
        break;
    }
  }
  return true;
}

namespace {
// Reads the first column of a one-row query. No row at all gives 0, as a NULL would, and the
// statement is reset on every path.
Result<std::int64_t> single(sqlite3* db, sqlite3_stmt* s) {
  int rc = sqlite3_step(s);
  std::int64_t value = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
  sqlite3_reset(s);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return store::sql_error(db);
  return value;
}
}  // namespace

Result<std::int64_t> BucketStorage::queue_count() {
  auto s = cached("SELECT count(*) FROM velmora_crud");
  if (!s) return s.error();
  return single(applier_.handle(), s.value());
}

// sqlite_sequence remembers the highest id ever given out, even after the entries are deleted.
// Once entries 1 to 5 are uploaded and gone, this still gives 5 while first_queued_id() gives 0;
// that lets set_write_target() notice a write that has come and gone.
Result<std::int64_t> BucketStorage::last_queued_id() {
  auto s = cached("SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 'velmora_crud'");
  if (!s) return s.error();
  return single(applier_.handle(), s.value());
}

// Returns 0 for an empty queue, since min() over no rows is NULL.
Result<std::int64_t> BucketStorage::first_queued_id() {
  auto s = cached("SELECT coalesce(min(id), 0) FROM velmora_crud");
  if (!s) return s.error();
  return single(applier_.handle(), s.value());
}

// Three results: empty when no local write is waiting, an op id when one is, and an error when the
// stored text does not parse. The error quotes at most 40 characters of it.
Result<std::optional<OpId>> BucketStorage::write_target() {
  auto value = kv("write_target");
  if (!value) return value.error();
  if (!value.value()) return std::optional<OpId>{};
  auto parsed = parse_int(*value.value());
  if (!parsed) return store::error("sync.local_data", "write_target is not an op id: " + value.value()->substr(0, 40));
  return std::optional<OpId>{*parsed};
}

// Replaces the trigger's placeholder by the write checkpoint to wait for. Returns false, without
// an error, when there was nothing to replace or the queue has moved on since the caller looked;
// the checks and the write share one transaction, so no local write falls between them.
Result<bool> BucketStorage::set_write_target(OpId write_checkpoint, std::int64_t last_queued_seen) {
  bool set = false;
  Status status = in_transaction([&]() -> Status {
    auto last = last_queued_id();
    if (!last) return last.error();
    // The trigger resets the target to the maximum for every write, and a checkpoint requested
    // before the newest write does not cover it. If the caller saw 5 and the last id is now 6, the
    // placeholder stays.
    if (last.value() != last_queued_seen) return {};  // a write came in meanwhile: keep waiting
    auto target = write_target();
    if (!target) return target.error();
    if (!target.value() || *target.value() != kMaxOpId) return {};  // nothing pending
    if (auto s = set_kv("write_target", op_id_text(write_checkpoint)); !s) return s;
    set = true;
    return {};
  });
  if (!status) return status.error();
  return set;
}

// Reads the time of the last full apply only; times stored by partial applies are left out. If
// there has been none, full_us keeps the value SyncedAt starts with.
Result<BucketStorage::SyncedAt> BucketStorage::synced_at() {
  auto s = cached("SELECT last_synced_at FROM velmora_sync_state WHERE priority = ?1");
  if (!s) return s.error();
  sqlite3_bind_int64(s.value(), 1, kFullSyncPriority);
  SyncedAt at;
  int rc = sqlite3_step(s.value());
  if (rc == SQLITE_ROW) at.full_us = sqlite3_column_int64(s.value(), 0);
  sqlite3_reset(s.value());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return store::sql_error(applier_.handle());
  return at;
}

// Empties the applied rows and the sync state in one transaction, but keeps client_id, so the
// client stays the same one to the service. The op log is then empty, and the next begin_batch()
// treats what follows as a first download.
Status BucketStorage::clear_all() {
  Status status = in_transaction([&]() -> Status {
    if (auto s = applier_.clear(); !s) return s;
    return applier_.exec(
        "DELETE FROM velmora_sync_oplog; DELETE FROM velmora_sync_buckets; DELETE FROM velmora_sync_touched;"
        "DELETE FROM velmora_sync_state; DELETE FROM velmora_sync_kv WHERE key <> 'client_id';");
  });
  // buckets_ is emptied only after the commit; otherwise a failed clear would leave buckets in the
  // file that memory no longer knows, and storing into one would break the UNIQUE rule on its
  // name.
  if (status) buckets_.clear();
  return status;
}

}  // namespace velmora::sync
