#pragma once
// What the sync client keeps in the database file besides the visible tables, and the SQL that
// reads and writes it — all on the sync client's own connection (store::Applier), so nothing
// here is ever queued for upload.
//
//   velmora_sync_buckets   one row per bucket: positions (last_op, last_applied_op), the two
//                          checksum halves, priority and progress counters
//   velmora_sync_oplog     the live PUT ops of every bucket (superseded and removed ops are gone,
//                          their checksums kept in add_checksum)
//   velmora_sync_touched   rows to re-evaluate at the next full apply: local writes (filled by a
//                          trigger on the upload queue), rows of deleted buckets, REMOVE and CLEAR
//   velmora_sync_kv        client_id, write_target (the apply gate's target, see engine.h)
//   velmora_sync_state     per priority, when it was last applied (2147483647 = full checkpoint)
//
// Every public call that writes runs one transaction of its own and leaves none open.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <simdjson.h>

#include "store/applier.h"
#include "store/sqlite.h"
#include "sync/wire.h"

namespace velmora::sync {

inline constexpr std::int32_t kFullSyncPriority = INT32_MAX;

struct BucketState {
  std::int64_t id = 0;
  std::string name;
  OpId last_op = 0;          // `after` of the next request
  OpId last_applied_op = 0;  // ops above it have not reached the visible tables yet
  Checksum add_checksum;     // superseded, removed, moved and cleared ops
  Checksum op_checksum;      // live PUTs still in the op log
  std::int32_t priority = kDefaultPriority;
  std::int64_t count_at_last = 0;     // ops in the bucket at the last validated checkpoint
  std::int64_t count_since_last = 0;  // ops received since
  Checksum total() const { return add_checksum + op_checksum; }
};

struct ApplyStats {
  std::int64_t rows_put = 0;
  std::int64_t rows_removed = 0;
  std::int64_t rows_skipped = 0;  // types without a visible table, or data SQLite could not read
};

enum class GateCheck { skip, require };

struct ApplyRequest {
  std::optional<std::int32_t> max_priority;  // none: full apply (all buckets and touched rows)
  GateCheck gate = GateCheck::require;
  std::optional<OpId> write_checkpoint;      // of the checkpoint being applied
  std::int64_t now_us = 0;
};

enum class ApplyOutcome { applied, gate_closed };

// A batch of data lines that finds the op log empty drops its row index (row_type, row_id,
// bucket): at a first download the random-order inserts into it, and the look-up of each op's
// row in it, cost about a third of the time of the data lines. Meanwhile the ops stored since are
// found by a hash of type and id here, each candidate read back by rowid; the index is made
// again (one sort) before anything needs it in SQL (a partial apply, touched rows) or after the
// status of the apply. A file left without it gets it back when opened.
class OpRowMap {
 public:
  static std::uint64_t key(std::string_view type, std::string_view id);
  void add(std::uint64_t key, std::int64_t rowid);
  // Every rowid added under `key` (one rowid may come twice: a rowid used again after a delete).
  void find(std::uint64_t key, std::vector<std::int64_t>& rowids) const;

 private:
  // Open addressing, linear probing, at most half full: 16 bytes a slot, 4 MiB for a
  // download of 100,000 rows. Key 0 marks a free slot; entries are never removed.
  struct Slot {
    std::uint64_t key = 0;
    std::int64_t rowid = 0;
  };
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

class BucketStorage {
 public:
  explicit BucketStorage(store::Applier& applier) : applier_(applier) {}
  ~BucketStorage() { (void)flush(); }  // whole lines are kept
  BucketStorage(const BucketStorage&) = delete;
  BucketStorage& operator=(const BucketStorage&) = delete;

  // Creates the tables and the local-write trigger, reads the buckets and the client id.
  Status open();

  const std::map<std::string, BucketState, std::less<>>& buckets() const { return buckets_; }
  const std::string& client_id() const { return client_id_; }

  // Stores one data line of a bucket the current checkpoint lists. Lines go into a batch: one
  // write transaction kept open across lines (a first sync would otherwise rewrite the same
  // index pages at every line) until flush(), or until any other call that writes. A line is in
  // the file whole or not at all; a failed line or commit gives up the whole batch, in the file
  // and in memory.
  Status store_data(const DataLine& line, std::int32_t priority);
  Status flush();
  bool batch_open() const { return batch_.has_value(); }
  std::chrono::steady_clock::duration batch_age() const {
    return batch_ ? std::chrono::steady_clock::now() - batch_->started : std::chrono::steady_clock::duration{};
  }
  // Makes the op log's row index again if a first download went without it (see OpRowMap): after
  // the status of that download's apply, off the path from its data lines to the rows.
  Status restore_row_index();
  bool row_index_dropped() const { return row_map_.has_value(); }
  // Deletes buckets with their ops; their rows are re-evaluated at the next full apply.
  Status delete_buckets(const std::vector<std::string>& names);
  // After a (partial) checkpoint validated: positions and progress counters of its buckets.
  struct Validated {
    std::string name;
    std::int64_t count = 0;
    std::int32_t priority = kDefaultPriority;
  };
  Status mark_validated(const std::vector<Validated>& buckets, OpId last_op_id);

  Result<ApplyOutcome> apply(const ApplyRequest& request, ApplyStats* stats = nullptr);

  Result<std::int64_t> queue_count();
  Result<std::int64_t> last_queued_id();
  Result<std::int64_t> first_queued_id();  // 0 when the queue is empty
  Result<std::optional<OpId>> write_target();
  // Replaces the target kMaxOpId by `write_checkpoint` unless an entry was queued after
  // `last_queued_seen` was read (then the target stays kMaxOpId). Answers whether it was set.
  Result<bool> set_write_target(OpId write_checkpoint, std::int64_t last_queued_seen);

  struct SyncedAt {
    std::optional<std::int64_t> full_us;  // last applied full checkpoint
  };
  Result<SyncedAt> synced_at();

  // disconnectAndClear: visible rows, the queue and everything above, in one transaction.
  Status clear_all();

 private:
  struct HeldOp {
    std::int64_t rowid = 0;
    Checksum hash;
    std::int64_t bucket = 0;
    std::optional<std::string_view> subkey;  // valid during the callback only
  };
  Status ops_of_row(std::string_view type, std::string_view id, const std::function<void(const HeldOp&)>& each);
  Status in_transaction(const std::function<Status()>& body);
  Status begin_batch();
  bool decode_row(std::string_view type, std::string_view json);
  Status store_in_batch(const DataLine& line, std::int32_t priority);
  void abandon_batch();
  Result<sqlite3_stmt*> cached(const char* sql);
  Status write_bucket(const BucketState& bucket);
  Status delete_bucket_rows(std::int64_t bucket_id);
  Result<std::optional<std::string>> kv(const char* key);
  Status set_kv(const char* key, const std::string& value);

  store::Applier& applier_;
  std::map<std::string, BucketState, std::less<>> buckets_;
  std::map<std::string, store::StatementHandle, std::less<>> statements_;
  std::string client_id_;
  struct Batch {
    std::map<std::string, BucketState, std::less<>> before;  // restored if the batch is given up
    std::chrono::steady_clock::time_point started;
    std::int64_t ops = 0;
    bool dropped_row_index = false;  // a rollback brings the index back
  };
  std::optional<Batch> batch_;

  std::optional<OpRowMap> row_map_;  // set while the index is dropped
  std::vector<std::int64_t> row_candidates_;

  // Decoding rows for apply (decode_row).
  struct Columns {
    std::unordered_map<std::string_view, std::size_t> index;  // views into the database's schema
    std::size_t count = 0;
  };
  std::map<std::string, Columns, std::less<>> columns_;
  simdjson::dom::parser row_parser_;
  std::vector<store::Applier::ColumnValue> row_values_;
  std::vector<bool> row_set_;
  std::vector<std::string> row_texts_;
};

}  // namespace velmora::sync
