#pragma once
// Shared by the store's tests: a fresh data directory per test, the real schema file, and
// blocking wrappers around the asynchronous database calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "base/test_support.h"
#include "store/database.h"
#include "store/registry.h"

namespace velmora::store::testing {

inline Schema real_schema() {
  std::ifstream in(VELMORA_SCHEMA_FILE);
  auto parsed = parse_schema(nlohmann::json::parse(in));
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().message);
  return parsed.value();
}

using velmora::test_support::TempDir;

// Calls `start(done)` and waits for its answer.
template <class T, class Start>
Result<T> wait(Start start) {
  std::promise<Result<T>> promise;
  auto future = promise.get_future();
  start([&promise](Result<T> result) { promise.set_value(std::move(result)); });
  return future.get();
}

inline Query q(std::string sql, Params params = {}) { return Query{std::move(sql), std::move(params)}; }

// Runs one statement as a lone execute and fails the test on error.
inline QueryResult run(Database& db, std::string sql, Params params = {}) {
  auto result = wait<QueryResult>([&](auto done) { db.execute(q(std::move(sql), std::move(params)), done); });
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
  return result.ok() ? result.value() : QueryResult{};
}

inline QueryResult read(Database& db, std::string sql, Params params = {}) {
  auto result = wait<QueryResult>([&](auto done) { db.read(q(std::move(sql), std::move(params)), done); });
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
  return result.ok() ? result.value() : QueryResult{};
}

inline std::optional<CrudTransaction> next_crud(Database& db) {
  auto next = wait<std::optional<CrudTransaction>>([&](auto done) { db.next_crud_transaction(done); });
  EXPECT_TRUE(next.ok());
  return next.ok() ? next.value() : std::nullopt;
}

inline std::int64_t queue_count(Database& db) {
  auto count = wait<std::int64_t>([&](auto done) { db.upload_queue_count(done); });
  EXPECT_TRUE(count.ok());
  return count.ok() ? count.value() : -1;
}

// One queue entry as compact text, "PUT Task/t1 {\"title\":\"A\"}", for readable comparisons.
inline std::string describe(const CrudEntry& entry) {
  std::string text = entry.op + " " + entry.table + "/" + entry.id;
  if (entry.data_json) text += " " + *entry.data_json;
  return text;
}

// Drains the whole queue (without completing) as described entries, one vector per transaction.
inline std::vector<std::vector<std::string>> queued_transactions(Database& db) {
  auto count = wait<QueryResult>([&](auto done) {
    db.read(q("SELECT id, tx_id, op, tbl, row_id, data FROM velmora_crud ORDER BY id"), done);
  });
  std::vector<std::vector<std::string>> out;
  std::int64_t last_tx = -1;
  for (const auto& row : count.value().rows) {
    CrudEntry entry{std::get<std::int64_t>(row[0]), std::get<std::int64_t>(row[1]), std::get<std::string>(row[2]),
                    std::get<std::string>(row[3]), std::get<std::string>(row[4]), std::nullopt};
    if (auto* data = std::get_if<std::string>(&row[5])) entry.data_json = *data;
    if (entry.transaction_id != last_tx) out.emplace_back();
    last_tx = entry.transaction_id;
    out.back().push_back(describe(entry));
  }
  return out;
}

}  // namespace velmora::store::testing
