#pragma once
// The sync client's own connection to a database: writes synced rows into the visible tables
// without queueing them (the capture triggers exist on the page's write connection only), and
// tells the database's commit listeners which tables changed, as a page write does.
//
// Use from one thread at a time (the sync thread). Typical apply of a checkpoint:
//
//   applier->begin();
//   if (applier->upload_queue_count().value() == 0) {         // the apply gate, in the same
//     for (...) applier->put("Task", id, data_json);            // write transaction that
//     applier->remove("Task", other_id);                        // applies the rows
//     applier->commit();
//   } else applier->rollback();
//
// exec()/handle() serve the sync client's own bookkeeping tables (buckets, op log…) in the same
// transaction. Writes to visible tables through them are seen by the commit listeners as well.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "store/commit.h"
#include "store/result.h"
#include "store/schema.h"
#include "store/sqlite.h"

namespace velmora::store {

class Applier {
 public:
  // Writes through `db`, a connection of its own, and reports commits to `host`, which outlives it.
  Applier(ApplierHost& host, ConnectionHandle db);
  ~Applier();
  Applier(const Applier&) = delete;
  Applier& operator=(const Applier&) = delete;

  Status begin();  // BEGIN IMMEDIATE: waits (busy timeout) while the page's writer holds the lock
  // Replaces the row with the columns of `data_json` (a JSON object) that the table declares;
  // keys the schema does not list are dropped, listed columns the object lacks become NULL.
  // store.unknown_table for a table the schema does not declare.
  Status put(std::string_view table, std::string_view id, std::string_view data_json);
  // The same as put, with the row already decoded: one value per declared column, in the
  // schema's order. Texts are bound without a copy and need to live only for the call.
  using ColumnValue = std::variant<std::nullptr_t, std::int64_t, double, std::string_view>;
  Status put_values(std::string_view table, std::string_view id, const std::vector<ColumnValue>& values);
  Status remove(std::string_view table, std::string_view id);
  // Deletes every row of every visible table and the whole upload queue (disconnectAndClear).
  Status clear();
  Status commit();
  Status rollback();

  Result<std::int64_t> upload_queue_count();
  // The id of the newest entry ever queued (0 if none): grows with every local write, so the sync
  // client can tell whether anything was queued between two moments.
  Result<std::int64_t> last_queued_id();

  Status exec(std::string_view sql);
  sqlite3* handle() const { return db_.get(); }
  // The WAL is copied into the database file once it holds this many pages (SQLite's
  // wal_autocheckpoint, which this replaces on the connection): after a commit has been reported,
  // not inside it, so that the rows of a large apply reach the page without waiting for the copy.
  void set_checkpoint_pages(int pages) { checkpoint_pages_ = pages; }
  // While deferred, a commit leaves a due copy to checkpoint_if_due(): the sync client's apply is
  // reported, and its status sent, before the copy of the WAL it filled.
  void defer_checkpoints(bool deferred) { defer_checkpoint_ = deferred; }
  void checkpoint_if_due();
  // Whether a commit left a copy due, which the caller makes through a connection of its own
  // (the sync client's WalCopier); clears it.
  bool take_due_checkpoint() { return std::exchange(checkpoint_due_, false); }
  const Schema& schema() const;
  bool has_table(std::string_view table) const;

 private:
  enum class Kind { put_json, put_values, remove };
  Result<sqlite3_stmt*> statement(std::map<std::string, StatementHandle, std::less<>>& cache, std::string_view table,
                                  Kind kind);
  static void on_update(void* self, int op, const char* database, const char* table, sqlite3_int64 rowid);
  static int on_wal(void* self, sqlite3* db, const char* database, int pages);
  static int authorize(void* self, int action, const char* a, const char* b, const char* database, const char* via);
  Status note_write(std::string_view table);
  Status drop_search();
  void forget_writes();

  ApplierHost& host_;
  std::map<std::string, StatementHandle, std::less<>> puts_;
  std::map<std::string, StatementHandle, std::less<>> removes_;
  std::map<std::string, StatementHandle, std::less<>> value_puts_;
  std::set<std::string> changed_;
  std::int64_t removed_from_queue_ = 0;
  std::map<std::string, std::int64_t, std::less<>> writes_;  // rows put or removed per table, this transaction
  bool reindex_ = false;  // the search triggers are dropped: the indexes are made again before the commit
  bool cleared_ = false;  // clear() emptied every table in this transaction
  int checkpoint_pages_ = 1000;  // SQLite's default
  bool checkpoint_due_ = false;
  bool defer_checkpoint_ = false;
  ConnectionHandle db_;  // last: closed after the cached statements are finalised
};

}  // namespace velmora::store
