// libFuzzer target over the stream client's line parsing and apply, on a real database file.
//
// Input: byte 0 picks extras (bit 0: a local write waits in the queue before the stream; bit 1:
// afterwards the queue is uploaded and byte 1 comes back as the write checkpoint), the rest is
// the stream, cut into lines as the network would deliver it.
//
// Oracles beyond the sanitizers (abort on violation):
//  - every bucket's op checksum in memory equals the sum of its ops stored in the file;
//  - the upload queue holds exactly the local writes of this input (applied rows never enter it);
//  - visible tables change only through a step that reported an apply.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "store/database.h"
#include "sync/engine.h"
#include "sync/line_splitter.h"

using namespace velmora;

namespace {

std::filesystem::path directory;
std::shared_ptr<store::Database> database;
std::unique_ptr<sync::Engine> engine;

template <class T, class Start>
store::Result<T> wait(Start start) {
  std::promise<store::Result<T>> promise;
  auto future = promise.get_future();
  start([&promise](store::Result<T> result) { promise.set_value(std::move(result)); });
  return future.get();
}

[[noreturn]] void violated(const std::string& what) {
  std::fprintf(stderr, "sync_fuzz: invariant violated: %s\n", what.c_str());
  std::abort();
}

std::int64_t scalar(const std::string& sql) {
  auto r = wait<store::QueryResult>([&](auto done) { database->read(store::Query{sql, {}}, done); });
  if (!r.ok() || r.value().rows.empty()) violated("query failed: " + sql);
  const auto& v = r.value().rows[0][0];
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  return 0;
}

// Cheap fingerprint of the visible tables: row count and total_changes-free content hash.
std::string fingerprint() {
  std::string out;
  for (const auto& table : database->schema().tables) {
    auto r = wait<store::QueryResult>([&](auto done) {
      database->read(store::Query{"SELECT * FROM \"" + table.name + "\" ORDER BY id", {}, store::Output::json, -1}, done);
    });
    if (!r.ok()) violated("reading " + table.name);
    out += r.value().json;
  }
  return out;
}

void cleanup() {
  engine.reset();
  database.reset();
  std::error_code ec;
  std::filesystem::remove_all(directory, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/velmora-sync-fuzz-XXXXXX";
  directory = mkdtemp(pattern);
  std::ifstream in(VELMORA_SCHEMA_FILE);
  auto schema = store::parse_schema(nlohmann::json::parse(in));
  if (!schema) violated("schema: " + schema.error().message);
  database = std::make_shared<store::Database>(directory / "fuzz.db", schema.value());
  sync::EngineOptions options;
  options.busy_timeout_ms = 1000;
  engine = std::make_unique<sync::Engine>(*database, options);
  if (auto s = engine->open(); !s) violated("open: " + s.error().message);
  std::atexit(cleanup);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > (1u << 20)) return -1;
  if (auto s = engine->clear(); !s) violated("clear: " + s.error().message);
  engine->begin_iteration();
  const std::uint8_t extras = data[0];
  std::int64_t local_writes = 0;
  if (extras & 1) {
    auto r = wait<store::QueryResult>([&](auto done) {
      database->execute(store::Query{"INSERT INTO \"Company\" (id, name) VALUES ('local', 'mine')", {}}, done);
    });
    if (!r.ok()) violated("local write: " + r.error().message);
    local_writes = 1;
  }

  std::string before = fingerprint();
  sync::LineSplitter splitter(sync::kMaxLineBytes);
  bool applied = false;
  auto on_line = [&](std::string_view line) {
    sync::Step step = engine->handle_text(line);
    applied |= step.applied;
    return step.next == sync::Next::proceed;
  };
  std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (splitter.feed(stream, on_line)) splitter.finish(on_line);
  (void)engine->flush();  // the stream pauses: batched data lines are committed (or given up whole)

  if (!applied && fingerprint() != before) violated("visible tables changed without an apply");
  if (scalar("SELECT count(*) FROM velmora_crud") != local_writes) violated("applied rows entered the upload queue");
  for (const auto& [name, bucket] : engine->storage().buckets()) {
    auto stored = static_cast<std::uint32_t>(
        scalar("SELECT coalesce(sum(hash), 0) FROM velmora_sync_oplog WHERE bucket = " + std::to_string(bucket.id)));
    if (stored != bucket.op_checksum.value) violated("op checksum of bucket differs from its stored ops");
  }

  if ((extras & 2) && local_writes) {
    auto tx = wait<std::optional<store::CrudTransaction>>([&](auto done) { database->next_crud_transaction(done); });
    if (tx.ok() && tx.value()) {
      (void)wait<std::int64_t>([&](auto done) {
        database->complete(tx.value()->transaction_id, tx.value()->entries.back().client_id, done);
      });
    }
    auto last = engine->last_queued_id();
    if (last.ok()) (void)engine->completed_upload(data[1], last.value());
  }
  return 0;
}
