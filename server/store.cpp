/*
 * Keeps the rows of many workspaces as JSON text in one SQLite table and logs their changes as
 * ops. migrate() has to run before a RowStore is used, since the statements need its tables. put()
 * and remove() take the same path: read the current row, turn its last op into a MOVE, append the
 * new op and add its checksum to the bucket, then point the row at that op. RowStore opens no
 * transaction itself, so the caller has to hold one around a change to keep row, op and bucket in
 * step.
 */
#include "server/store.h"

#include <array>
#include <string>

#include "server/crypto.h"

namespace velmora::server {
namespace {

struct ReferenceColumn {
  const char* table;
  const char* column;
};

// Reference columns the server follows when it removes dependants of a deleted row.
constexpr std::array kReferenceColumns = {
    ReferenceColumn{"Task", "parentId"},          ReferenceColumn{"Task", "projectId"},
    ReferenceColumn{"ChecklistItem", "taskId"},   ReferenceColumn{"TaskComment", "taskId"},
    ReferenceColumn{"TaskReminder", "taskId"},    ReferenceColumn{"TimeLog", "taskId"},
    ReferenceColumn{"DealActivity", "dealId"},    ReferenceColumn{"DealItem", "dealId"},
    ReferenceColumn{"Stage", "pipelineId"},       ReferenceColumn{"TaskTemplateItem", "templateId"},
    ReferenceColumn{"InvoiceItem", "invoiceId"},  ReferenceColumn{"InvoicePayment", "invoiceId"},
};

constexpr int kStorageVersion = 1;

// The shifts fix the byte order whatever the host's own is: bytes 01 02 00 00 give 0x00000201,
// which is 513. The digest must hold at least four bytes.
std::uint32_t first_four_le(const std::string& digest) {
  const auto* b = reinterpret_cast<const unsigned char*>(digest.data());
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// The table name is a literal, not a bound value, because SQLite uses a partial index only if the
// query text implies the index's WHERE clause; the json_extract expression has to match the
// indexed one too. A deleted row has NULL data, so the extract is NULL and equals no value:
// tombstones drop out without a test of their own.
std::string reference_sql(const ReferenceColumn& ref) {
  return std::string("SELECT id FROM record WHERE tbl = '") + ref.table + "' AND json_extract(data, '$." +
         ref.column + "') = ? AND organization_id = ?";
}

}  // namespace

// Can run on each start: tables and indexes are created only if absent, and the version is written
// last, so a run that throws halfway is repeated by the next.
void migrate(Database& db, const Schema& schema) {
  {
    auto& mode = db.query("PRAGMA journal_mode = WAL");
    const std::string answer = mode.step() ? mode.text(0) : "";
    mode.reset();
    // An in-memory database answers "memory"; anything else means WAL is not in force.
    if (answer != "wal" && answer != "memory") throw SqlError("journal_mode WAL refused, got " + answer);
  }
  db.exec("PRAGMA synchronous = NORMAL");
  // The op log and the rows of a busy workspace stay hot; the default 2 MB cache spills
  // a large upload to disk several times over.
  db.exec("PRAGMA cache_size = -65536");
  auto& version = db.query("PRAGMA user_version");
  const std::int64_t current = version.step() ? version.int64(0) : 0;
  version.reset();
  // Checked before any table is created, so a newer database keeps its tables as they are. A new
  // database reports 0 and passes.
  if (current > kStorageVersion)
    throw SqlError("database was written by a newer velmora-server (storage version " + std::to_string(current) + ")");

  db.exec(R"sql(
    CREATE TABLE IF NOT EXISTS setting (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS organization (
      id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS account (
      id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE NOCASE, password_hash TEXT NOT NULL,
      last_user_id TEXT, created_at TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS member (
      user_id TEXT PRIMARY KEY, account_id TEXT NOT NULL REFERENCES account(id),
      organization_id TEXT NOT NULL REFERENCES organization(id), UNIQUE (account_id, organization_id));
    CREATE TABLE IF NOT EXISTS session (
      token_hash TEXT PRIMARY KEY, account_id TEXT NOT NULL, user_id TEXT NOT NULL,
      created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL);
    CREATE INDEX IF NOT EXISTS session_by_expiry ON session (expires_at);
    CREATE TABLE IF NOT EXISTS notification (
      id TEXT PRIMARY KEY, user_id TEXT NOT NULL, title TEXT NOT NULL, body TEXT, link TEXT,
      is_read INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL);
    CREATE INDEX IF NOT EXISTS notification_by_user ON notification (user_id, created_at);
    CREATE TABLE IF NOT EXISTS record (
      tbl TEXT NOT NULL, id TEXT NOT NULL, organization_id TEXT NOT NULL, data TEXT, op_id INTEGER NOT NULL,
      PRIMARY KEY (tbl, id)) WITHOUT ROWID;
    CREATE INDEX IF NOT EXISTS record_by_workspace ON record (organization_id, tbl);
    CREATE TABLE IF NOT EXISTS bucket (
      name TEXT PRIMARY KEY, last_op_id INTEGER NOT NULL, checksum INTEGER NOT NULL, op_count INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS op (
      op_id INTEGER PRIMARY KEY AUTOINCREMENT, bucket TEXT NOT NULL, op TEXT NOT NULL,
      object_type TEXT, object_id TEXT, data TEXT, checksum INTEGER NOT NULL);
    CREATE INDEX IF NOT EXISTS op_by_bucket ON op (bucket, op_id);
    CREATE TABLE IF NOT EXISTS write_checkpoint (
      user_id TEXT NOT NULL, client_id TEXT NOT NULL, value INTEGER NOT NULL, PRIMARY KEY (user_id, client_id));
  )sql");
  // One partial index per reference column. A column the schema lacks stops the migration here;
  // json_extract would give NULL for it and lookups would quietly find nothing.
  for (const auto& ref : kReferenceColumns) {
    // The table and column names come from the constant list above, never from a request.
    if (!schema.find(ref.table) || !schema.find(ref.table)->find(ref.column))
      throw SqlError(std::string("schema lacks reference column ") + ref.table + "." + ref.column);
    db.exec(std::string("CREATE INDEX IF NOT EXISTS record_ref_") + ref.table + "_" + ref.column +
            " ON record (json_extract(data, '$." + ref.column + "')) WHERE tbl = '" + ref.table + "'");
  }
  db.exec("PRAGMA user_version = " + std::to_string(kStorageVersion));
}

// For table Task, id t1 and data {"title":"a"} the hashed text is put.Task.t1.{"title":"a"}. The
// data must be the exact text stored in the op, since other spacing or key order changes the
// checksum.
std::uint32_t put_checksum(std::string_view table, std::string_view id, std::string_view data_text) {
  std::string input = "put.";
  input.append(table).append(".").append(id).append(".").append(data_text);
  return first_four_le(sha256(input));
}

std::uint32_t remove_checksum(std::string_view table, std::string_view id) {
  std::string input = "delete.";
  input.append(table).append("/").append(id);
  return first_four_le(sha256(input));
}

// Writes the id as a JSON string, so org-a gives workspace["org-a"] and a quote inside an id is
// escaped.
std::string RowStore::bucket_name(std::string_view organization_id) {
  return "workspace[" + Json(std::string(organization_id)).dump() + "]";
}

// The first call takes the statement from the database's cache, which hands it out reset; later
// calls skip that lookup and so must reset it here. The slot only borrows: the Database has to
// outlive this store.
Statement& RowStore::prepared(Statement*& slot, const char* sql) {
  if (!slot) return *(slot = &db_.query(sql));
  slot->reset();
  return *slot;
}

// Rebuilds the name only when the workspace changes. The empty() test covers a first call with an
// empty id, which equals the initial bucket_organization_. The returned reference is overwritten
// by a call for another workspace.
const std::string& RowStore::bucket_of(std::string_view organization_id) {
  if (organization_id != bucket_organization_ || bucket_.empty()) {
    bucket_organization_ = organization_id;
    bucket_ = bucket_name(organization_id);
  }
  return bucket_;
}

// nullopt means that no such id is stored; a deleted row comes back with its workspace and last op
// id but without data.
std::optional<StoredRow> RowStore::find(std::string_view table, std::string_view id) {
  auto& q = prepared(find_, "SELECT organization_id, data, op_id FROM record WHERE tbl = ? AND id = ?");
  q.bind(1, table).bind(2, id);
  if (!q.step()) return std::nullopt;
  StoredRow row{q.text(0), std::nullopt, q.int64(2)};
  if (!q.is_null(1)) row.data = Json::parse(q.text(1));
  q.reset();
  return row;
}

std::int64_t RowStore::append(std::string_view bucket, std::string_view op, std::string_view table,
                              std::string_view id, const std::optional<std::string>& data, std::uint32_t checksum) {
  prepared(insert_op_, "INSERT INTO op (bucket, op, object_type, object_id, data, checksum) VALUES (?, ?, ?, ?, ?, ?)")
      .bind(1, bucket)
      .bind(2, op)
      .bind(3, table)
      .bind(4, id)
      .bind(5, data)
      .bind(6, static_cast<std::int64_t>(checksum))
      .run();
  // Read before the bucket upsert below, because an insert into bucket sets the connection's last
  // rowid as well.
  const std::int64_t op_id = db_.last_insert_rowid();
  // The sum is kept modulo 2^32 to agree with std::uint32_t addition: 4294967295 plus 2 is stored
  // as 1. A workspace's first op creates its bucket row with a count of 1.
  prepared(update_bucket_,
           "INSERT INTO bucket (name, last_op_id, checksum, op_count) VALUES (?1, ?2, ?3, 1) "
         "ON CONFLICT (name) DO UPDATE SET last_op_id = ?2, checksum = (checksum + ?3) % 4294967296, "
         "op_count = op_count + 1")
      .bind(1, bucket)
      .bind(2, op_id)
      .bind(3, static_cast<std::int64_t>(checksum))
      .run();
  if (touched_.empty() || *touched_.rbegin() != bucket) touched_.insert(std::string(bucket));
  return op_id;
}

void RowStore::supersede(std::int64_t op_id) {
  prepared(supersede_, "UPDATE op SET op = 'MOVE', object_type = NULL, object_id = NULL, data = NULL WHERE op_id = ?")
      .bind(1, op_id)
      .run();
}

// A null known makes put() read the row itself, a pointer to an empty optional says the row does
// not exist, and a filled one is taken as the current row. A stale value would supersede the wrong
// op.
bool RowStore::put(std::string_view organization_id, std::string_view table, std::string_view id, const Json& data,
                   const std::optional<StoredRow>* known) {
  const std::string text = data.dump();
  const auto existing = known ? *known : find(table, id);
  // Comparing dumps works because Json keeps object keys sorted, so equal columns give equal text.
  // A deleted row has no data and gets past this test, so putting its old values again revives it.
  if (existing && existing->data && existing->data->dump() == text) return false;
  if (existing) supersede(existing->op_id);
  const std::int64_t op_id =
      append(bucket_of(organization_id), "PUT", table, id, text, put_checksum(table, id, text));
  // The conflict branch leaves organization_id out, which is how a row keeps its first workspace.
  prepared(upsert_record_,
           "INSERT INTO record (tbl, id, organization_id, data, op_id) VALUES (?, ?, ?, ?, ?) "
         "ON CONFLICT (tbl, id) DO UPDATE SET data = excluded.data, op_id = excluded.op_id")
      .bind(1, table)
      .bind(2, id)
      .bind(3, organization_id)
      .bind(4, text)
      .bind(5, op_id)
      .run();
  return true;
}

// The tombstone's op_id becomes that of the REMOVE, so a later put() of the same id supersedes the
// REMOVE in turn.
bool RowStore::remove(std::string_view organization_id, std::string_view table, std::string_view id) {
  const auto existing = find(table, id);
  if (!existing || !existing->data) return false;
  supersede(existing->op_id);
  const std::int64_t op_id =
      append(bucket_of(organization_id), "REMOVE", table, id, std::nullopt, remove_checksum(table, id));
  db_.query("UPDATE record SET data = NULL, op_id = ? WHERE tbl = ? AND id = ?")
      .bind(1, op_id)
      .bind(2, table)
      .bind(3, id)
      .run();
  return true;
}

std::vector<std::string> RowStore::referencing(std::string_view organization_id, std::string_view table,
                                               std::string_view column, std::string_view value) {
  for (const auto& ref : kReferenceColumns) {
    if (table != ref.table || column != ref.column) continue;
    auto& q = db_.query(reference_sql(ref));
    q.bind(1, value).bind(2, organization_id);
    std::vector<std::string> ids;
    while (q.step()) ids.push_back(q.text(0));
    return ids;
  }
  throw SqlError("no reference index for " + std::string(table) + "." + std::string(column));
}

std::vector<std::pair<std::string, Json>> RowStore::rows(std::string_view organization_id, std::string_view table) {
  auto& q = db_.query(
      "SELECT id, data FROM record WHERE organization_id = ? AND tbl = ? AND data IS NOT NULL ORDER BY id");
  q.bind(1, organization_id).bind(2, table);
  std::vector<std::pair<std::string, Json>> out;
  while (q.step()) out.emplace_back(q.text(0), Json::parse(q.text(1)));
  return out;
}

// A workspace without ops has no bucket row and yields the zeros of BucketState.
BucketState RowStore::bucket(std::string_view name) {
  auto& q = db_.query("SELECT last_op_id, checksum, op_count FROM bucket WHERE name = ?");
  q.bind(1, name);
  BucketState state;
  if (q.step()) {
    state.last_op_id = q.int64(0);
    state.checksum = static_cast<std::uint32_t>(q.int64(1));
    state.op_count = q.int64(2);
  }
  q.reset();
  return state;
}

std::set<std::string> RowStore::take_touched_buckets() { return std::exchange(touched_, {}); }

}  // namespace velmora::server
