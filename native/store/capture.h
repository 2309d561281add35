#pragma once
// Upload-queue capture on the page's write connection.
//
// Every visible table gets TEMP triggers on the page's write connection only. Temporary triggers
// belong to the connection that created them, so statements on any other connection of the same
// file — above all the sync applier's — write the tables without queueing anything, with no flag to
// forget and nothing to switch off.
//
//   BEFORE INSERT  refuses a row whose id is NULL or not text (the statement is aborted: nothing
//                  of it is written, not even rows it inserted before the bad one)
//   BEFORE UPDATE  refuses an update that changes id
//   AFTER INSERT   queues PUT    with the row's non-NULL columns
//   AFTER UPDATE   queues PATCH  with the columns whose value changed (set to NULL → null);
//                  an update that changes nothing queues PATCH {} — it is still a write the view made
//   AFTER DELETE   queues DELETE without data
//
// Each entry carries the queue transaction id given by velmora_tx(), a function of this
// connection that returns the id of the transaction the writer opened. A statement outside such a
// transaction cannot queue (the function fails), so a write can never enter the queue untagged.
#include <cstdint>

#include <sqlite3.h>

#include "store/result.h"
#include "store/schema.h"

namespace velmora::store {

// The queue table and the store's bookkeeping, created once per file.
inline constexpr const char* kQueueTable = "velmora_crud";
inline constexpr const char* kMetaTable = "velmora_meta";
inline constexpr const char* kRefusedTable = "velmora_refused";
Status create_bookkeeping(sqlite3* db);

struct CaptureState {
  std::int64_t transaction = 0;  // 0: no transaction open by the writer
};

// Installs the function and the triggers. `state` must outlive the connection.
Status install_capture(sqlite3* db, const Schema& schema, CaptureState* state);

}  // namespace velmora::store
