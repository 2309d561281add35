#pragma once
// The bridge facility "db": the page's access to the local databases.
//
// Every call names its database by the file name given at open ("db"). Values are JSON null,
// numbers and strings; integers beyond ±(2^53 - 1) come back as decimal strings (store/value.h).
// Parameters bind to "?" placeholders only, in order. SQL errors are answered with SQLite's message.
//
//   op                      args                                       result
//   open                    {name, schema}                             {db}  (rolls back a write
//                                                                      transaction a previous page left open)
//   execute                 {db, sql, params?}                         QueryResult
//   getAll                  {db, sql, params?}                         QueryResult   (read-only SQL)
//   getOptional             {db, sql, params?}                         QueryResult   (≤ 1 row)
//   begin                   {db}                                       {tx}
//   txExecute               {db, tx, sql, params?, maxRows?}           QueryResult
//   commit                  {db, tx}                                   null
//   rollback                {db, tx}                                   null
//   getNextCrudTransaction  {db}                                       null | CrudTransaction
//   complete                {db, transactionId, lastClientId}          {removed}
//   getUploadQueueStats     {db}                                       {count}
//
//   QueryResult      {columns: [name…], rows: [[value…]…], rowsAffected, tables: [visible table read…]}
//   CrudTransaction  {transactionId, crud: [{clientId, transactionId, op, table, id, opData?}…]}
//                    op is "PUT" | "PATCH" | "DELETE"; opData (an object) is absent for DELETE.
//
//   event db.tablesChanged  {db, tables: [name…]}   after each commit that changed visible tables,
//                                                    by the page or by the sync applier
//
// execute runs in a transaction of its own; begin … commit/rollback is one interactive
// transaction (statements read their own writes). Writes wait while a transaction is open.
// Nothing here runs SQLite on the caller's thread: every handler returns at once and replies
// from a database thread.
#include <filesystem>
#include <memory>

#include "base/bridge.h"
#include "store/registry.h"

namespace velmora::store {

// Registers the operations above and returns the registry behind them, so that other native
// parts (the sync client) reach the same database objects.
std::shared_ptr<Registry> register_db_facility(bridge::Dispatcher& dispatcher, bridge::EventSink events,
                                               std::filesystem::path data_dir);

}  // namespace velmora::store

namespace velmora {
using store::register_db_facility;
}
