#pragma once
// Server storage: the rows of every workspace and the operation log the sync service
// streams from. One bucket per workspace; op ids come from one global sequence.
//
// Invariants (tests refer to them by number):
//  1. Every change of a row appends exactly one op (PUT or REMOVE) to the workspace's
//     bucket; a write that leaves the row as it was appends nothing.
//  2. The op a change supersedes becomes a MOVE: it loses its data but keeps its op id and
//     checksum, so a bucket's checksum is the wrapping sum of all its ops, ever.
//  3. bucket.checksum and bucket.last_op_id are updated in the same transaction as the op.
//  4. A row keeps the workspace it was created in; deleted rows keep theirs too (tombstone),
//     so an id can never be taken over by another workspace.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/schema.h"
#include "server/sql.h"

namespace velmora::server {

using Json = nlohmann::json;

// Creates or upgrades the server's own tables.
void migrate(Database& db, const Schema& schema);

struct StoredRow {
  std::string organization_id;
  std::optional<Json> data;  // nullopt: deleted
  std::int64_t op_id = 0;
};

struct BucketState {
  std::int64_t last_op_id = 0;
  std::uint32_t checksum = 0;
  std::int64_t op_count = 0;
};

// The per-op checksum: first four bytes (little-endian) of SHA-256 over the op's identity.
std::uint32_t put_checksum(std::string_view table, std::string_view id, std::string_view data_text);
std::uint32_t remove_checksum(std::string_view table, std::string_view id);

class RowStore {
 public:
  explicit RowStore(Database& db) : db_(db) {}

  static std::string bucket_name(std::string_view organization_id);

  std::optional<StoredRow> find(std::string_view table, std::string_view id);
  // `data` holds the row's non-null columns. Returns false when the row already had them.
  // A caller that has just read the row may pass it as `known` to save reading it again.
  bool put(std::string_view organization_id, std::string_view table, std::string_view id, const Json& data,
           const std::optional<StoredRow>* known = nullptr);
  // Returns false when there was no live row.
  bool remove(std::string_view organization_id, std::string_view table, std::string_view id);
  // Ids of live rows of `table` in one workspace whose `column` holds `value`. Only for the
  // reference columns that have an index (see kReferenceColumns in store.cpp).
  std::vector<std::string> referencing(std::string_view organization_id, std::string_view table,
                                       std::string_view column, std::string_view value);
  // Live rows of one table in one workspace: (id, data).
  std::vector<std::pair<std::string, Json>> rows(std::string_view organization_id, std::string_view table);

  BucketState bucket(std::string_view name);

  // Buckets that received ops since the last call; the caller tells the sync service.
  std::set<std::string> take_touched_buckets();

 private:
  std::int64_t append(std::string_view bucket, std::string_view op, std::string_view table, std::string_view id,
                      const std::optional<std::string>& data, std::uint32_t checksum);
  void supersede(std::int64_t op_id);

  // Statements of the write path, kept rather than looked up by their text for every row.
  Statement& prepared(Statement*& slot, const char* sql);
  const std::string& bucket_of(std::string_view organization_id);

  Database& db_;
  std::set<std::string> touched_;
  Statement* find_ = nullptr;
  Statement* insert_op_ = nullptr;
  Statement* update_bucket_ = nullptr;
  Statement* supersede_ = nullptr;
  Statement* upsert_record_ = nullptr;
  std::string bucket_organization_;
  std::string bucket_;
};

}  // namespace velmora::server
