// Client-side figures of bench/initial-sync, from a recorded first-sync stream (NDJSON):
//
//   initial-sync-bench replay STREAM DIR   our client's engine applies the stream into DIR/replay.db
//                                          (line splitting, parsing, op log, checksums, apply)
//   initial-sync-bench raw STREAM DIR      the same rows inserted straight into the same typed
//                                          tables with prepared statements, one transaction
//                                          (rows decoded before the clock starts)
//
// Both open the file as the store does (WAL, synchronous NORMAL) with the schema's tables and
// indexes, and print one JSON line: {"rows", "seconds", "rowsPerSecond", "peakRssKiB"}.
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/database.h"
#include "store/sqlite.h"
#include "sync/engine.h"
#include "sync/line_splitter.h"
#include "sync/wire.h"

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

// Reads the kernel's VmHWM line, the highest resident size this process has reached. From "VmHWM:
// 5120 kB", substr(6) drops the label, and stol skips the blanks and stops at " kB", giving 5120.
// The result is -1 when the file or the line is missing.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A bad schema ends the run by exception: json::parse throws on text that is not JSON, and an
// error returned by parse_schema is rethrown here. main turns both into exit code 1.
store::Schema load_schema() {
  std::ifstream in(VELMORA_SCHEMA_FILE);
  auto schema = store::parse_schema(nlohmann::json::parse(in));
  if (!schema) throw std::runtime_error(schema.error().message);
  return schema.value();
}

// The memory peak covers the whole process up to this call, so in raw mode it includes the decoded
// rows held in memory.
void print(std::int64_t rows, double seconds) {
  std::cout << nlohmann::json{{"rows", rows}, {"seconds", seconds}, {"rowsPerSecond", rows / seconds}, {"peakRssKiB", peak_rss_kib()}}.dump()
            << std::endl;
}

// Feeds the recorded stream to the engine in chunks, as it would come from a connection, until a
// step reports the rows applied. Opening the database and the engine happens before the clock
// starts, and counting the rows after it stops.
int replay(const std::string& stream_file, const std::string& dir) {
  auto database = std::make_shared<store::Database>(std::filesystem::path(dir) / "replay.db", load_schema());
  sync::Engine engine(*database);
  if (auto s = engine.open(); !s) throw std::runtime_error(s.error().message);
  engine.begin_iteration();
  std::ifstream in(stream_file, std::ios::binary);
  std::vector<char> buffer(256 * 1024);
  // One splitter serves all reads, because a chunk can end in the middle of a line.
  sync::LineSplitter splitter(sync::kMaxLineBytes);
  bool applied = false;
  Clock::time_point applied_at;  // the line's step is back: the client tells the page hasSynced
  std::string failure;
  double in_data = 0, in_complete = 0;
  // Returns true only while more lines are wanted; a step that applied the rows or did not ask to
  // proceed gives false, which ends the reading loop.
  auto on_line = [&](std::string_view line) {
    auto t0 = Clock::now();
    sync::Step step = engine.handle_text(line);
    double spent = std::chrono::duration<double>(Clock::now() - t0).count();
    (line.rfind("{\"data\"", 0) == 0 ? in_data : in_complete) += spent;
    if (step.next != sync::Next::proceed) failure = step.error.message;
    // Must come before the flag is updated below, since the test on the old value keeps the time
    // of the first applied step.
    if (step.applied && !applied) applied_at = Clock::now();
    applied |= step.applied;
    return step.next == sync::Next::proceed && !applied;
  };
  auto start = Clock::now();
  std::optional<Clock::time_point> reported;  // the applied rows reach the commit listeners (the page)
  // Only the first applier commit that touched tables is timed; later ones find the optional
  // already set.
  database->add_commit_listener([&](const store::CommitInfo& info) {
    if (info.source == store::CommitSource::applier && !info.tables.empty() && !reported) reported = Clock::now();
  });
  // The last read is usually short and puts the stream in a failed state, yet its bytes still
  // count, so gcount decides whether to feed. A 300 KiB file gives reads of 262144 and 45056
  // bytes, and the loop ends after the second.
  while (!applied && failure.empty() && in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0 && !splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())), on_line)) break;
  }
  engine.checkpoint_if_due();  // the client copies the WAL into the file after sending the status
  engine.wait_for_wal_copy();  // (on a thread of its own): the total holds the copies
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (std::getenv("VELMORA_BENCH_DETAIL"))
    std::fprintf(stderr, "data lines %.2f s, other lines (apply) %.2f s, rows reported to the page at %.2f s, status at %.2f s\n",
                 in_data, in_complete, reported ? std::chrono::duration<double>(*reported - start).count() : -1.0,
                 applied ? std::chrono::duration<double>(applied_at - start).count() : -1.0);
  // Comes after the detail output, so those timings are printed for a failed run too. A stream
  // that ends without being applied throws with nothing after the colon.
  if (!failure.empty() || !applied) throw std::runtime_error("the stream was not applied: " + failure);
  std::int64_t rows = 0;
  // Counts what is stored in the tables, through a second connection, rather than the operations
  // seen in the stream.
  auto check = store::open_connection((std::filesystem::path(dir) / "replay.db").string());
  for (const auto& table : database->schema().tables) {
    auto statement = store::prepare(check.value().get(), "SELECT count(*) FROM " + store::quote_identifier(table.name));
    sqlite3_step(statement.value().get());
    rows += sqlite3_column_int64(statement.value().get(), 0);
  }
  print(rows, seconds);
  return 0;
}

// One decoded insert. The table pointer refers to the schema held by raw(), so that schema must
// outlive the rows and its table list must not change; values has one entry per schema column, in
// column order.
struct Row {
  const store::Table* table;
  std::string id;
  std::vector<store::Value> values;
};

int raw(const std::string& stream_file, const std::string& dir) {
  store::Schema schema = load_schema();
  // Decode the stream's rows first: the clock measures SQLite alone.
  std::vector<Row> rows;
  {
    std::ifstream in(stream_file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      auto parsed = sync::parse_line(line);
      if (!parsed) continue;
      // Loads only what precedes the first completed checkpoint.
      if (std::holds_alternative<sync::CheckpointComplete>(parsed.value())) break;
      auto* data = std::get_if<sync::DataLine>(&parsed.value());
      if (!data) continue;
      for (auto& op : data->data) {
        if (op.op != sync::OpType::put || !op.data) continue;
        const store::Table* table = schema.find(op.object_type);
        if (!table) continue;
        auto object = nlohmann::json::parse(*op.data);
        Row row{table, op.object_id, {}};
        // Walks the schema's columns, not the object's keys, so that each value lands at the
        // position its statement expects; keys the schema lacks are ignored.
        for (const auto& column : table->columns) {
          // A missing key and a JSON null both become NULL. Integers are tested before numbers in
          // general, which would match them too; true becomes 1, and an array or object is kept as
          // its JSON text.
          auto it = object.find(column.name);
          if (it == object.end() || it->is_null()) row.values.emplace_back(nullptr);
          else if (it->is_number_integer()) row.values.emplace_back(it->get<std::int64_t>());
          else if (it->is_number()) row.values.emplace_back(it->get<double>());
          else if (it->is_boolean()) row.values.emplace_back(std::int64_t{it->get<bool>()});
          else if (it->is_string()) row.values.emplace_back(it->get<std::string>());
          else row.values.emplace_back(it->dump());
        }
        rows.push_back(std::move(row));
      }
    }
  }
  auto db = store::open_connection((std::filesystem::path(dir) / "raw.db").string());
  if (!db) throw std::runtime_error(db.error().message);
  sqlite3* c = db.value().get();
  // The indexes exist before the rows go in, so the measured time includes keeping them up to
  // date.
  for (const auto& table : schema.tables) {
    (void)store::exec(c, store::create_table_sql(table));
    for (const auto& index : table.indexes) (void)store::exec(c, store::create_index_sql(table, index));
  }
  // Keyed by the address of the table inside schema, the same address the rows carry. Declared
  // after db, so the statements are destroyed before the connection.
  std::map<const store::Table*, store::StatementHandle> inserts;
  for (const auto& table : schema.tables) {
    // For a table Task with columns title and done this builds INSERT OR REPLACE INTO Task (id,
    // title, done) VALUES (?, ?, ?), with the table and column names quoted.
    std::string sql = "INSERT OR REPLACE INTO " + store::quote_identifier(table.name) + " (id";
    for (const auto& column : table.columns) sql += ", " + store::quote_identifier(column.name);
    sql += ") VALUES (?";
    for (std::size_t i = 0; i < table.columns.size(); ++i) sql += ", ?";
    sql += ")";
    inserts.emplace(&table, std::move(store::prepare(c, sql).value()));
  }
  auto start = Clock::now();
  (void)store::exec(c, "BEGIN IMMEDIATE");
  for (const auto& row : rows) {
    sqlite3_stmt* s = inserts.at(row.table).get();
    // SQLITE_STATIC makes SQLite use the text without copying it, so rows must stay unchanged
    // until the step is done.
    sqlite3_bind_text64(s, 1, row.id.data(), row.id.size(), SQLITE_STATIC, SQLITE_UTF8);
    for (std::size_t i = 0; i < row.values.size(); ++i) {
      // SQLite numbers parameters from 1 and the id takes the first, so values[0] goes to
      // parameter 2.
      int at = static_cast<int>(i) + 2;
      const auto& v = row.values[i];
      if (std::holds_alternative<std::nullptr_t>(v)) sqlite3_bind_null(s, at);
      else if (auto* n = std::get_if<std::int64_t>(&v)) sqlite3_bind_int64(s, at, *n);
      else if (auto* d = std::get_if<double>(&v)) sqlite3_bind_double(s, at, *d);
      else {
        const auto& text = std::get<std::string>(v);
        sqlite3_bind_text64(s, at, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
      }
    }
    if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(c));
    // A reset keeps the old bindings, but each row binds all parameters again, NULL included, so
    // nothing carries over.
    sqlite3_reset(s);
  }
  // The commit is inside the measured time, as its writes are part of the cost.
  if (auto s = store::exec(c, "COMMIT"); !s) throw std::runtime_error(s.error().message);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  print(static_cast<std::int64_t>(rows.size()), seconds);
  return 0;
}

}  // namespace

// Exit codes: 0 when a figure was printed, 1 when the run threw, 2 for a wrong argument count or
// an unknown mode.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: initial-sync-bench replay|raw STREAM DIR\n");
    return 2;
  }
  try {
    std::string mode = argv[1];
    if (mode == "replay") return replay(argv[2], argv[3]);
    if (mode == "raw") return raw(argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "initial-sync-bench: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "unknown mode\n");
  return 2;
}
