#pragma once
// The sync state machine: what each stream line does to the local buckets, when downloaded rows
// reach the visible tables, and how one streaming iteration relates to the next. The network,
// the page and the thread live in sync_client.h and the parts it wires (sync_stream.h,
// upload_cycle.h, page_channel.h); they drive this machine and never touch the buckets themselves.
//
// Invariants (tests cite them as "invariant N"):
//  1. Visible tables change only in BucketStorage::apply, inside one write transaction on the
//     sync connection that also moves the applied buckets' last_applied_op. A data line only
//     stores ops in the op log; until its checkpoint is applied nothing of it is visible.
//  2. A checkpoint is applied whole, and only after every bucket it lists (for a partial
//     complete: every bucket with priority ≤ P) has add_checksum + op_checksum ≡ its checksum
//     (mod 2^32), a bucket never stored counting as 0. A mismatching bucket is deleted with its
//     ops (its rows are re-evaluated at the next full apply), the iteration ends with
//     sync.checksum_mismatch and nothing of that checkpoint is applied.
//  3. The apply gate: a full checkpoint (and a partial one of priority > 0) is applied only when
//     the upload queue is empty and the write target is none or ≤ the checkpoint's
//     write_checkpoint — checked in the same transaction as the apply. Every local write sets the
//     target to kMaxOpId (a trigger on the queue, inside the page's own transaction). A partial
//     checkpoint of priority 0 passes the gate.
//  4. The target becomes a concrete write checkpoint N only when no entry was queued between the
//     moment the queue was seen empty and N's arrival; otherwise it stays kMaxOpId and the upload
//     cycle runs again. A validated checkpoint held back by the gate is retried when the target is
//     set (completed_upload), and only if its write_checkpoint reaches the target.
//  5. A full apply re-evaluates every row with newer ops and every touched row (local writes,
//     deleted buckets, REMOVE, CLEAR): the row takes the data of its op with the highest op_id
//     across all buckets, or is deleted when none is left. So a local write the server did not
//     take is reverted once its write checkpoint is reached: the server wins.
//  6. Applied rows never enter the upload queue: the sync connection has no capture triggers.
//  7. Each stream starts with `checkpoint`; `checkpoint_diff`, `data`, `checkpoint_complete` and
//     `partial_checkpoint_complete` before it, data for a bucket the current checkpoint does not
//     list, and any malformed known line end the iteration with sync.protocol and a log line.
//     Lines of unknown kinds are ignored.
//  8. A bucket's last_op (the `after` of the next request) moves with each stored data line and
//     to the checkpoint id once its checkpoint validated, so no op is requested twice. Data lines
//     are stored whole or not at all: consecutive lines share one write transaction (a batch, at
//     most kMaxBatchAge old, committed before any other line and when the stream pauses), and a
//     failure gives up the whole batch in the file and in memory alike.
//  9. hasSynced is true iff a full checkpoint was applied since the file was created or last
//     cleared; it is read from the file, so it holds across restarts.
// 10. At most one iteration streams at a time. After an error the next one starts after the retry
//     delay ±10 %; after token_expires_in 1..30 at once with fresh credentials; token_expires_in
//     ≤ 0 and a 401 drop the credentials and wait the retry delay.
// 11. Uploads run only while connected; one page upload call at a time; when one leaves the first
//     queued entry in place, or fails, the next waits the retry delay. The write checkpoint is
//     requested when the queue is empty and the target is kMaxOpId.
// 12. disconnect (and disconnectAndClear) end the stream, uploads and timers and drop the
//     credentials; answers from the page to requests made before are recognised by their request
//     id and ignored. A connect while streaming (a reloaded page) asks again, under new ids, for
//     what is still unanswered.
//
// States of one iteration (sync_stream.cpp; connect() and disconnect() in sync_client.cpp):
//
//     idle ──connect()──▶ credentials ──answer_credentials()──▶ connecting ──on_stream_response()──▶ streaming
//       ▲                    │ error                               │ non-2xx / network error          │
//       │                    ▼                                     ▼                                  │
//       └─disconnect()─ waiting_retry ◀──────────────── end_iteration(retry_delay) ◀──────────────────┤
//                            │  timer: start_iteration()                                              │
//                            └──────────────▶ credentials                     end_iteration(now) ◀────┘
//                                                                           (token_expires_in 1..30)
//
// Checkpoint states inside `streaming` (this file):
//
//     no_target ──checkpoint──▶ target ──data──▶ target ──checkpoint_complete──▶ validate()
//         ▲                       │  ▲                                           │ mismatch: end (2)
//         │          checkpoint / │  └── checkpoint_diff (replaces the target)   │ ok
//         │        checkpoint_diff│                                              ▼
//         └── (new stream)        └──────────────────────────────────── try_apply(): gate open → applied
//                                                                        gate closed → pending (3, 4)
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/applier.h"
#include "store/database.h"
#include "sync/bucket_storage.h"
#include "sync/wal_copier.h"
#include "sync/wire.h"

namespace velmora::sync {

// What the caller does after a line.
// How long consecutive data lines may share one write transaction, holding the page's writes.
inline constexpr std::chrono::milliseconds kMaxBatchAge{200};

enum class Next {
  proceed,        // read the next line
  end_with_retry, // end the iteration; the next one after the retry delay (error set)
  reconnect_now,  // end the iteration; the next one at once, with fresh credentials
  token_expired,  // drop the credentials, end, next one after the retry delay
};

struct Step {
  Next next = Next::proceed;
  Error error;          // set for end_with_retry
  bool applied = false; // a checkpoint reached the visible tables with this line
};

struct DownloadProgress {
  std::int64_t downloaded = 0;
  std::int64_t total = 0;
  friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

struct EngineStatus {
  bool has_synced = false;
  std::optional<std::int64_t> last_synced_at_us;
  bool downloading = false;
  std::optional<DownloadProgress> progress;
  friend bool operator==(const EngineStatus&, const EngineStatus&) = default;
};

struct EngineOptions {
  int busy_timeout_ms = 30000;  // how long a step waits for the page's write transaction
  int checkpoint_pages = 4000;  // the WAL is copied into the file once it holds this many pages
  std::function<std::int64_t()> now_us;  // clock for lastSyncedAt; the system clock when empty
};

class Engine {
 public:
  Engine(store::Database& database, EngineOptions options = {});
  ~Engine();

  // Opens the sync connection and reads the stored state. Call on the sync thread; waits until
  // the database is ready.
  Status open();
  bool is_open() const { return storage_ != nullptr; }

  // The body of POST /sync/stream for the next iteration.
  std::string request_body(const nlohmann::json& parameters) const;
  const std::string& client_id() const;

  // A new stream: no target until its first checkpoint line (invariant 7).
  void begin_iteration();
  // Commits the data lines stored so far (they are batched while they keep coming; see
  // BucketStorage::store_data). The client calls it when the stream pauses.
  Status flush();
  bool has_unflushed_data() const { return storage_ && storage_->batch_open(); }
  // After the status of a line went out: makes the op log's row index again once a first
  // download that went without it is applied (BucketStorage::restore_row_index), then has the WAL
  // copied into the database file if an apply left that due. Copies are made by a thread of their
  // own (WalCopier); those that data lines make due are asked for at once, so that the copy runs
  // beside the next lines and the apply. wait_for_wal_copy() waits for the copies asked for.
  void checkpoint_if_due();
  void wait_for_wal_copy();
  Step handle_text(std::string_view line);
  Step handle(Line line);

  // The upload cycle (invariant 4): the queue was seen empty with `last_queued_seen`, and the
  // service answered `write_checkpoint`. Applies a held-back checkpoint if it is now allowed.
  Result<bool> completed_upload(OpId write_checkpoint, std::int64_t last_queued_seen);

  Result<std::int64_t> queue_count();
  Result<std::int64_t> first_queued_id();
  Result<std::int64_t> last_queued_id();
  Result<bool> write_checkpoint_needed();  // queue empty and target kMaxOpId

  // disconnectAndClear: every synced row, the queue and the bookkeeping.
  Status clear();

  EngineStatus status() const { return status_; }
  BucketStorage& storage() { return *storage_; }

 private:
  struct TargetBucket {
    Checksum checksum;
    std::optional<std::int64_t> count;
    std::int32_t priority = kDefaultPriority;
  };
  struct Target {
    OpId last_op_id = 0;
    std::optional<OpId> write_checkpoint;
    std::map<std::string, TargetBucket, std::less<>> buckets;
  };

  Step on_checkpoint(Checkpoint&& line);
  Step on_checkpoint_diff(CheckpointDiff&& line);
  Step on_data(DataLine&& line);
  Step on_complete(std::optional<std::int32_t> max_priority);
  Step on_token_expires_in(TokenExpiresIn line);
  // Validates the target's buckets in scope (invariant 2); on mismatch deletes them.
  Step validate(std::optional<std::int32_t> max_priority);
  // Applies the validated target if the gate allows (invariant 3); otherwise keeps it pending.
  Step try_apply(const Target& target, std::optional<std::int32_t> max_priority);
  Status drop_buckets_missing_from_target();
  // A copy of the WAL that a commit left due: to the copier thread (or here, for a database
  // without a file).
  void copy_wal_if_due();
  void refresh_status();
  std::int64_t now_us() const;

  store::Database& database_;
  EngineOptions options_;
  std::unique_ptr<store::Applier> applier_;
  std::unique_ptr<BucketStorage> storage_;  // after applier_: destroyed first
  std::unique_ptr<WalCopier> wal_copier_;
  std::optional<Target> target_;            // the checkpoint being downloaded
  std::optional<Target> pending_;           // validated, held back by the gate
  bool target_applied_ = false;
  EngineStatus status_;
};

Error protocol_error(std::string message);

}  // namespace velmora::sync
