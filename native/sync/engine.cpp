/*
 * Turns the lines of a sync stream into calls on BucketStorage and answers each with a Step that
 * says whether to go on, reconnect or retry. A checkpoint or a diff sets target_, data lines are
 * stored against it, and a complete line compares checksums before it applies anything. A full
 * apply that the gate holds back waits in pending_ until completed_upload() tries it again or a
 * newer checkpoint replaces it. open() has to succeed before lines are handled, and
 * begin_iteration() separates one stream from the next.
 */
#include "sync/engine.h"

#include <algorithm>

#include "base/log.h"

namespace velmora::sync {

namespace {

Step end_with(Error error) { return Step{Next::end_with_retry, std::move(error), false}; }

// Keeps the message but replaces the storage's code with sync.local. flush() already does this, so
// its callers pass its error on as it is.
Error local_error(const Error& e) { return store::error("sync.local", e.message); }

}  // namespace

// handle() compares with this code to decide what to log as a protocol error, so the two must
// change together.
Error protocol_error(std::string message) { return store::error("sync.protocol", std::move(message)); }

Engine::Engine(store::Database& database, EngineOptions options) : database_(database), options_(std::move(options)) {}

// The storage's destructor flushes an open batch through the applier it refers to, so the storage
// has to go before the applier.
Engine::~Engine() {
  wal_copier_.reset();
  storage_.reset();
  applier_.reset();
}

std::int64_t Engine::now_us() const {
  if (options_.now_us) return options_.now_us();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// May be called again: the old parts are dropped first, in the destructor's order. The negative
// cache_size below counts KiB, so -32768 allows 32 MiB.
Status Engine::open() {
  wal_copier_.reset();
  storage_.reset();
  applier_.reset();
  auto applier = database_.open_applier();
  if (!applier) return applier.error();
  applier_ = std::move(applier.value());
  // Set before the first statement, so that this one and the storage's own set-up wait for another
  // connection's lock instead of failing at once.
  sqlite3_busy_timeout(applier_->handle(), options_.busy_timeout_ms);
  // A first sync writes the op log, its indexes and the tables at once; with SQLite's default
  // 2 MiB cache the pages go back and forth to the file many times. The cache only grows as used.
  // Checkpointing the WAL into the file every 4 MiB (SQLite's default) costs a first sync a large
  // share of its time; every 16 MiB costs far less and keeps the WAL file small still.
  if (auto s = applier_->exec("PRAGMA cache_size = -32768"); !s) return s;
  applier_->set_checkpoint_pages(options_.checkpoint_pages);
  // Commits leave their copy of the WAL to copy_wal_if_due() and checkpoint_if_due().
  applier_->defer_checkpoints(true);
  // SQLite gives no file name for an in-memory or temporary database. No copier is made then, and
  // copy_wal_if_due() falls back to the applier.
  if (const char* file = sqlite3_db_filename(applier_->handle(), "main"); file && *file)
    wal_copier_ = std::make_unique<WalCopier>(file);
  // Held in a local until it has opened, so a non-null storage_ means that its open() succeeded.
  auto storage = std::make_unique<BucketStorage>(*applier_);
  if (auto s = storage->open(); !s) {
    applier_.reset();
    return s;
  }
  storage_ = std::move(storage);
  auto at = storage_->synced_at();
  if (!at) return at.error();
  status_ = EngineStatus{};
  status_.has_synced = at.value().full_us.has_value();
  status_.last_synced_at_us = at.value().full_us;
  return {};
}

const std::string& Engine::client_id() const { return storage_->client_id(); }

// Lists each stored bucket with the op to continue after. A bucket deleted from storage is missing
// here, which is how validate() gets a bad one sent again from its start. Parameters that are not
// an object are sent as an empty one.
std::string Engine::request_body(const nlohmann::json& parameters) const {
  nlohmann::json buckets = nlohmann::json::array();
  for (const auto& [name, b] : storage_->buckets()) buckets.push_back({{"name", name}, {"after", op_id_text(b.last_op)}});
  nlohmann::json body = {
      {"buckets", std::move(buckets)},
      {"include_checksum", true},
      {"raw_data", true},
      {"binary_data", true},
      {"client_id", storage_->client_id()},
      {"parameters", parameters.is_object() ? parameters : nlohmann::json::object()},
      {"streams", {{"include_defaults", true}, {"subscriptions", nlohmann::json::array()}}},
      {"app_metadata", nlohmann::json::object()},
  };
  // With the replace handler, invalid UTF-8 in a name or parameter becomes the replacement
  // character; the default handler would throw.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Without a storage there is nothing to write, and that counts as success, so begin_iteration()
// can call this before open().
Status Engine::flush() {
  if (!storage_) return {};
  if (auto s = storage_->flush(); !s) return local_error(s.error());
  copy_wal_if_due();  // beside what follows: the next lines, or the apply of a complete
  return {};
}

// Meant to be called once the status of an apply is out. The row index is left alone while a
// target is still being downloaded, since sorting it again would delay those lines. A failure is
// only logged, because the next open brings the index back.
void Engine::checkpoint_if_due() {
  if (!applier_) return;
  if (storage_ && storage_->row_index_dropped() && !(target_ && !target_applied_))
    if (auto s = storage_->restore_row_index(); !s) log::warn("sync", "the op log's row index: " + s.error().message);
  copy_wal_if_due();
}

void Engine::copy_wal_if_due() {
  if (!applier_) return;
  if (!wal_copier_) return applier_->checkpoint_if_due();
  if (applier_->take_due_checkpoint()) wal_copier_->request();
}

void Engine::wait_for_wal_copy() {
  if (wal_copier_) wal_copier_->wait_idle();
}

// Must run before request_body() for the new stream. If the flush fails, the batch is given up in
// memory too, so the positions fall back and the lost ops are requested again. The target is
// forgotten because a diff may only build on a checkpoint from its own stream.
void Engine::begin_iteration() {
  if (auto s = flush(); !s) log::warn("sync", "data lines of the last stream were not kept: " + s.error().message);
  target_.reset();
  pending_.reset();
  refresh_status();
}

// A line that cannot be parsed never reaches handle(), so it is logged here, and the open batch
// stays open until the next flush.
Step Engine::handle_text(std::string_view text) {
  auto line = parse_line(text);
  if (!line) {
    log::warn("sync", "Sync protocol error: invalid text line (" + std::to_string(text.size()) +
                          " bytes): " + line.error().message);
    return end_with(line.error());
  }
  return handle(std::move(line.value()));
}

Step Engine::handle(Line line) {
  // Whatever is not a data line ends the batch of data lines before it (invariant 8).
  if (!std::holds_alternative<DataLine>(line)) {
    if (auto s = flush(); !s) return end_with(s.error());
  }
  // A line type without a branch of its own falls into the last else, which compiles only if the
  // type has a `kind`. Unknown lines do not end the stream.
  Step step = std::visit(
      [this](auto&& l) -> Step {
        using T = std::decay_t<decltype(l)>;
        if constexpr (std::is_same_v<T, Checkpoint>) return on_checkpoint(std::move(l));
        else if constexpr (std::is_same_v<T, CheckpointDiff>) return on_checkpoint_diff(std::move(l));
        else if constexpr (std::is_same_v<T, DataLine>) return on_data(std::move(l));
        else if constexpr (std::is_same_v<T, CheckpointComplete>) return on_complete(std::nullopt);
        else if constexpr (std::is_same_v<T, PartialCheckpointComplete>) return on_complete(l.priority);
        else if constexpr (std::is_same_v<T, TokenExpiresIn>) return on_token_expires_in(l);
        else {
          log::info("sync", "Unknown sync line '" + l.kind + "' ignored");
          return Step{};
        }
      },
      std::move(line));
  if (step.next == Next::end_with_retry && step.error.code == "sync.protocol")
    log::warn("sync", "Sync protocol error: " + step.error.message);
  // The copy a batch of data lines made due goes at once, beside the next lines or the apply; an
  // apply's waits until its status is out (checkpoint_if_due).
  if (!step.applied) copy_wal_if_due();
  refresh_status();
  return step;
}

// The names are copied first, because delete_buckets() changes the map this loop walks through.
Status Engine::drop_buckets_missing_from_target() {
  std::vector<std::string> gone;
  for (const auto& [name, b] : storage_->buckets())
    if (!target_->buckets.count(name)) gone.push_back(name);
  return storage_->delete_buckets(gone);
}

Step Engine::on_checkpoint(Checkpoint&& line) {
  Target target;
  target.last_op_id = line.last_op_id;
  target.write_checkpoint = line.write_checkpoint;
  for (auto& b : line.buckets) target.buckets[b.bucket] = TargetBucket{b.checksum, b.count, b.priority};
  target_ = std::move(target);
  target_applied_ = false;
  // A checkpoint held back by the gate is superseded: ops of this one may follow in the op log,
  // and applying the older one then would publish them unvalidated (invariant 2).
  pending_.reset();
  if (auto s = drop_buckets_missing_from_target(); !s) return end_with(local_error(s.error()));
  return Step{};
}

// Works on a copy of the target: with buckets a and b, an update of b and c and a removal of a
// leave b and c. Removals come last, so a name in both lists ends up removed. The write checkpoint
// is replaced even by none, so an older one is not carried along.
Step Engine::on_checkpoint_diff(CheckpointDiff&& line) {
  if (!target_) return end_with(protocol_error("checkpoint_diff before any checkpoint"));
  Target target = *target_;
  target.last_op_id = line.last_op_id;
  target.write_checkpoint = line.write_checkpoint;
  for (auto& b : line.updated_buckets) target.buckets[b.bucket] = TargetBucket{b.checksum, b.count, b.priority};
  for (const auto& name : line.removed_buckets) target.buckets.erase(name);
  target_ = std::move(target);
  target_applied_ = false;
  pending_.reset();
  if (auto s = storage_->delete_buckets(line.removed_buckets); !s) return end_with(local_error(s.error()));
  return Step{};
}

Step Engine::on_data(DataLine&& line) {
  if (!target_) return end_with(protocol_error("data before any checkpoint"));
  auto it = target_->buckets.find(line.bucket);
  if (it == target_->buckets.end())
    return end_with(protocol_error("data for bucket '" + line.bucket.substr(0, 200) + "', which the checkpoint does not list"));
  if (auto s = storage_->store_data(line, it->second.priority); !s) return end_with(local_error(s.error()));
  // Age is looked at only when a data line arrives. This bounds how much a long run of data lines
  // can lose, but a batch on a quiet stream waits for another flush.
  if (storage_->batch_age() >= kMaxBatchAge)
    if (auto s = flush(); !s) return end_with(s.error());
  return Step{};
}

Step Engine::on_complete(std::optional<std::int32_t> max_priority) {
  if (!target_)
    return end_with(protocol_error(std::string(max_priority ? "partial_checkpoint_complete" : "checkpoint_complete") +
                                   " before any checkpoint"));
  Step validated = validate(max_priority);
  if (validated.next != Next::proceed) return validated;
  return try_apply(*target_, max_priority);
}

// Checks the buckets in scope and, if one differs, applies none of them. Deleting just the failed
// ones lets the others keep their positions for the retry.
Step Engine::validate(std::optional<std::int32_t> max_priority) {
  std::vector<std::string> failed;
  std::string detail;
  std::vector<BucketStorage::Validated> in_scope;
  for (const auto& [name, expected] : target_->buckets) {
    // Smaller numbers are more urgent: a partial complete for priority 1 checks buckets of
    // priority 0 and 1 and leaves 2 for later.
    if (max_priority && expected.priority > *max_priority) continue;
    in_scope.push_back({name, expected.count.value_or(0), expected.priority});
    Checksum add, op;
    if (auto it = storage_->buckets().find(name); it != storage_->buckets().end()) {
      add = it->second.add_checksum;
      op = it->second.op_checksum;
    }
    // A superseded op moves its checksum from the op half to the add half, so only the sum can be
    // compared with the service's value. A bucket not stored yet counts as an empty Checksum.
    Checksum got = add + op;
    if (got == expected.checksum) continue;
    failed.push_back(name);
    if (!detail.empty()) detail += "; ";
    detail += name.substr(0, 200) + " (expected " + expected.checksum.hex() + ", got " + got.hex() + " = " + op.hex() +
              " + " + add.hex() + ")";
  }
  if (!failed.empty()) {
    log::warn("sync", "Could not apply checkpoint, checksums didn't match, failed for: " + detail);
    if (auto s = storage_->delete_buckets(failed); !s) return end_with(local_error(s.error()));
    return end_with(store::error("sync.checksum_mismatch", "checksums didn't match for " + detail));
  }
  if (auto s = storage_->mark_validated(in_scope, target_->last_op_id); !s) return end_with(local_error(s.error()));
  return Step{};
}

Step Engine::try_apply(const Target& target, std::optional<std::int32_t> max_priority) {
  ApplyRequest request;
  request.max_priority = max_priority;
  // Only a partial apply of priority 0 passes the gate unchecked. Priority 1 and above, and a full
  // apply, need it open.
  request.gate = max_priority && *max_priority == 0 ? GateCheck::skip : GateCheck::require;
  request.write_checkpoint = target.write_checkpoint;
  request.now_us = now_us();
  auto outcome = storage_->apply(request);
  if (!outcome) return end_with(local_error(outcome.error()));
  if (outcome.value() == ApplyOutcome::gate_closed) {
    // Only a full apply is remembered. A partial one can be dropped, since the full one that
    // follows covers its buckets.
    if (!max_priority) {
      log::info("sync", "Could not apply checkpoint due to local data; will retry at completed upload or next checkpoint");
      pending_ = target;
    }
    return Step{};
  }
  // A partial apply leaves target_applied_ false, so the status goes on showing a download until
  // the full checkpoint is applied.
  if (!max_priority) {
    target_applied_ = true;
    pending_.reset();
    status_.has_synced = true;
    status_.last_synced_at_us = request.now_us;
    // The large cache serves a download while it runs; between checkpoints it would only hold on
    // to what the last one read (tens of MiB after a first sync or the checks of a reconnect).
    sqlite3_db_release_memory(applier_->handle());
  }
  return Step{Next::proceed, {}, true};
}

// 31 seconds or more change nothing, 30 down to 1 ask for a reconnect while the token still works,
// and 0 or less report it as expired.
Step Engine::on_token_expires_in(TokenExpiresIn line) {
  if (line.seconds > 30) return Step{};
  if (line.seconds > 0) return Step{Next::reconnect_now, {}, false};
  return Step{Next::token_expired, store::error("sync.token_expired", "the sync token expired"), false};
}

// Answers whether the waiting checkpoint was applied; false is not a failure. It also covers a
// write queued since last_queued_seen, nothing waiting, and a gate that is still closed.
Result<bool> Engine::completed_upload(OpId write_checkpoint, std::int64_t last_queued_seen) {
  auto set = storage_->set_write_target(write_checkpoint, last_queued_seen);
  if (!set) return set.error();
  if (!set.value() || !pending_) return false;
  // The waiting checkpoint must already include this upload. If the upload got 7, one with 6 or
  // with no write checkpoint keeps waiting, while 7 or 8 is tried.
  if (!pending_->write_checkpoint || *pending_->write_checkpoint < write_checkpoint) return false;
  // try_apply() resets or overwrites pending_ while it still holds its argument by reference, so
  // it is given a copy.
  Target pending = *pending_;
  Step step = try_apply(pending, std::nullopt);
  refresh_status();
  if (step.next != Next::proceed) return step.error;
  return step.applied;
}

Result<std::int64_t> Engine::queue_count() { return storage_->queue_count(); }
Result<std::int64_t> Engine::first_queued_id() { return storage_->first_queued_id(); }
Result<std::int64_t> Engine::last_queued_id() { return storage_->last_queued_id(); }

// True when the queue is empty but the target is still kMaxOpId: the writes have gone up, but no
// write checkpoint has replaced the placeholder that keeps the gate closed.
Result<bool> Engine::write_checkpoint_needed() {
  auto count = storage_->queue_count();
  if (!count) return count.error();
  if (count.value() > 0) return false;
  auto target = storage_->write_target();
  if (!target) return target.error();
  return target.value() && *target.value() == kMaxOpId;
}

// The database goes first, so if it fails, the target and status in memory still match what is
// stored.
Status Engine::clear() {
  if (auto s = storage_->clear_all(); !s) return s;
  target_.reset();
  pending_.reset();
  target_applied_ = false;
  status_ = EngineStatus{};
  return {};
}

// Runs after each handled line, because data lines move the counters that progress is made of.
// Buckets whose count the service left out are in neither sum.
void Engine::refresh_status() {
  status_.downloading = target_.has_value() && !target_applied_;
  if (!status_.downloading) {
    status_.progress.reset();
    return;
  }
  DownloadProgress progress;
  for (const auto& [name, expected] : target_->buckets) {
    if (!expected.count) continue;
    std::int64_t at_last = 0, since_last = 0;
    if (auto it = storage_->buckets().find(name); it != storage_->buckets().end()) {
      at_last = it->second.count_at_last;
      since_last = it->second.count_since_last;
    }
    // A bucket may now hold fewer ops than at its last checkpoint: 80 expected after 100 gives 0,
    // not -20. The min below caps the other side: 100 expected after 40 wants 60, and 75 received
    // count as 60, so downloaded cannot pass total.
    std::int64_t wanted = std::max<std::int64_t>(0, *expected.count - at_last);
    progress.total += wanted;
    progress.downloaded += std::min(since_last, wanted);
  }
  status_.progress = progress;
}

}  // namespace velmora::sync
