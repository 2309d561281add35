#pragma once
// One local database file: the visible tables of the schema, the upload queue, and the two page
// connections, each on a thread of its own so that nothing here ever runs on the caller's thread.
//
//   writer thread: the write connection (upload-queue capture, transactions, complete)
//   reader thread: the read connection (getAll/getOptional outside a transaction, queue reads)
//   sync thread:   an Applier — a third connection that writes synced rows without queueing
//
// Invariants:
//  1. Every page write runs inside a transaction the writer opened (BEGIN IMMEDIATE); a lone
//     execute is a transaction of its own. Each such transaction has a queue transaction id, and
//     every entry it queues carries that id. Ids only grow, across restarts too.
//  2. At most one page write transaction is open. A write (execute, begin, complete) that arrives
//     while one is open waits, in arrival order, until it commits or rolls back.
//  3. Commit listeners are told after a commit succeeded, never after a rollback, with the visible
//     tables whose rows changed; they are called before the write's own reply is given.
//  4. Entries of one queue transaction are consecutive in the queue (there is one writer), so
//     complete(transaction, last id) removes exactly the entries handed out for it.
//
// Every operation answers exactly once through its `done`, on the thread that ran it.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/capture.h"
#include "store/commit.h"
#include "store/page_connection.h"
#include "store/result.h"
#include "store/schema.h"
#include "store/worker.h"

namespace velmora::store {

class Applier;

struct CrudEntry {
  std::int64_t client_id = 0;       // position in the queue
  std::int64_t transaction_id = 0;  // queue transaction
  std::string op;                   // "PUT", "PATCH", "DELETE"
  std::string table;
  std::string id;
  std::optional<std::string> data_json;  // JSON object text for PUT and PATCH
  bool data_valid = true;                 // data_json is well-formed JSON (SQLite's json_valid)
};

struct CrudTransaction {
  std::int64_t transaction_id = 0;
  std::vector<CrudEntry> entries;
};

using CommitListener = std::function<void(const CommitInfo&)>;

template <class T>
using Done = std::function<void(Result<T>)>;

class Database : private ApplierHost {
 public:
  // Starts the threads at once; creating the file and its tables happens on the writer thread.
  // Operations queued before that finishes wait for it; if it fails, they fail with its error.
  Database(std::filesystem::path file, Schema schema);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::string& name() const { return name_; }
  const std::filesystem::path& path() const { return path_; }
  const Schema& schema() const override { return schema_; }

  void ready(Done<void> done);
  void execute(Query query, Done<QueryResult> done);
  void read(Query query, Done<QueryResult> done);  // read-only statements only
  void forget_watch(std::string key, Done<void> done);  // drops a watched query's remembered result
  void begin(Done<std::int64_t> done);
  void execute_in(std::int64_t transaction, Query query, Done<QueryResult> done);
  void commit(std::int64_t transaction, Done<void> done);
  // Succeeds for a transaction that is no longer open (SQLite may have rolled it back already).
  void rollback(std::int64_t transaction, Done<void> done);
  // Rolls back a write transaction that its page left open (the page was reloaded or crashed
  // between begin and commit), so that the writes waiting behind it can run. Answers whether
  // there was one.
  void abandon_open_transaction(Done<bool> done);
  void next_crud_transaction(Done<std::optional<CrudTransaction>> done);
  void complete(std::int64_t transaction, std::int64_t last_client_id, Done<std::int64_t> done);
  void upload_queue_count(Done<std::int64_t> done);

  std::uint64_t add_commit_listener(CommitListener listener);
  void remove_commit_listener(std::uint64_t id);

  // A connection of its own for the sync client; nothing written through it is queued. Waits
  // until the database is ready: call it from the sync thread, never from the GTK main thread.
  // The Applier must be destroyed before this Database.
  Result<std::unique_ptr<Applier>> open_applier();

 private:
  bool is_visible(std::string_view table) const override { return visible_.count(table) != 0; }
  void notify(const CommitInfo& info) override;
  void initialise_writer();
  void initialise_reader();
  void in_write_lane(std::function<void()> task);
  void release_waiting();
  Status start_transaction();
  Status finish_transaction(bool commit);
  const Error* failed() const;
  static void on_update(void* self, int op, const char* database, const char* table, sqlite3_int64 rowid);

  std::filesystem::path path_;
  std::string name_;
  Schema schema_;
  std::set<std::string, std::less<>> visible_;

  std::promise<Status> writer_ready_;
  std::shared_future<Status> ready_;

  // Writer thread only.
  std::unique_ptr<PageConnection> writer_;
  CaptureState capture_;
  std::int64_t next_transaction_ = 1;
  std::optional<std::int64_t> open_transaction_;
  std::deque<std::function<void()>> waiting_;
  std::set<std::string> changed_;
  std::int64_t queued_ = 0;
  std::optional<Error> writer_error_;

  // Reader thread only.
  std::unique_ptr<PageConnection> reader_;
  std::optional<Error> reader_error_;

  std::mutex listeners_mutex_;
  std::map<std::uint64_t, CommitListener> listeners_;
  std::uint64_t next_listener_ = 1;

  // Declared last: destroyed (joined) first, while everything their tasks use still exists.
  Worker writer_thread_;
  Worker reader_thread_;
};

}  // namespace velmora::store
