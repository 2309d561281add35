/*
 * Creates the queue and bookkeeping tables and makes a connection record its own row changes
 * through temporary triggers. The trigger SQL is generated per table from the schema: guards
 * reject a bad id before the write, then an AFTER trigger builds the row's JSON inside SQLite and
 * inserts a queue entry. That insert calls velmora_tx(), which reads the shared CaptureState, so a
 * transaction id must be set there before a visible table is written.
 */
#include "store/capture.h"

#include "store/sqlite.h"

namespace velmora::store {

namespace {

// Reads the state through the pointer given at registration, so a call sees the id of the moment.
// The error also undoes the row changes of the statement that fired the trigger.
void current_transaction(sqlite3_context* context, int, sqlite3_value**) {
  auto* state = static_cast<CaptureState*>(sqlite3_user_data(context));
  if (state->transaction == 0) {
    sqlite3_result_error(context, "local writes must run inside a transaction of the store", -1);
    return;
  }
  sqlite3_result_int64(context, state->transaction);
}

// A SELECT yielding (k, v) for each column, optionally filtered, ready for json_group_object.
std::string pairs(const Table& table, const char* row, bool changed_only) {
  std::string sql;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const auto& name = table.columns[i].name;
    std::string value = std::string(row) + "." + quote_identifier(name);
    if (i) sql += " UNION ALL ";
    sql += "SELECT '" + name + "' AS k, " + value + " AS v";
    // IS NOT treats NULL as a value; with <> a change to or from NULL would be missed.
    if (changed_only) sql += " WHERE " + value + " IS NOT OLD." + quote_identifier(name);
  }
  return sql;
}

std::string trigger_name(const Table& table, const char* what) { return quote_identifier("velmora_" + table.name + "_" + what); }

// data is an SQL expression, not a value. The queue table carries no main. prefix because SQLite
// forbids a qualified target inside a trigger.
std::string queue_insert(const Table& table, const char* op, const char* row, const std::string& data) {
  return std::string("INSERT INTO ") + kQueueTable + "(tx_id, op, tbl, row_id, data) VALUES (velmora_tx(), '" +
         op + "', '" + table.name + "', " + row + ".id, " + data + ");";
}

}  // namespace

// AUTOINCREMENT never reuses an id, even once the queue is emptied, and maintains the
// sqlite_sequence row that Applier::last_queued_id() reads.
Status create_bookkeeping(sqlite3* db) {
  return exec(db, std::string("CREATE TABLE IF NOT EXISTS main.") + kQueueTable +
                      " (id INTEGER PRIMARY KEY AUTOINCREMENT, tx_id INTEGER NOT NULL, op TEXT NOT NULL,"
                      " tbl TEXT NOT NULL, row_id TEXT NOT NULL, data TEXT);"
                      "CREATE TABLE IF NOT EXISTS main." + kMetaTable + " (key TEXT PRIMARY KEY NOT NULL, value);"
                      // Transactions the server refused for good, taken out of the queue so that later
                      // writes still go; kept here (with the server's reason) until the user sends one
                      // again or lets it go. ops is a JSON array of {op, table, id, data}.
                      "CREATE TABLE IF NOT EXISTS main." + kRefusedTable +
                      " (tx_id INTEGER PRIMARY KEY NOT NULL, refused_at INTEGER NOT NULL, status INTEGER NOT NULL,"
                      " reason TEXT NOT NULL, op_index INTEGER, op_count INTEGER NOT NULL, ops TEXT NOT NULL);");
}

Status install_capture(sqlite3* db, const Schema& schema, CaptureState* state) {
  if (sqlite3_create_function_v2(db, "velmora_tx", 0, SQLITE_UTF8, state, current_transaction, nullptr, nullptr,
                                 nullptr) != SQLITE_OK)
    return sql_error(db);
  std::string sql;
  for (const auto& table : schema.tables) {
    std::string on = " ON main." + quote_identifier(table.name);
    // RAISE texts are SQL literals; table names are plain identifiers (checked by the schema).
    sql += "CREATE TEMP TRIGGER " + trigger_name(table, "insert_guard") + " BEFORE INSERT" + on +
           " WHEN NEW.id IS NULL OR typeof(NEW.id) <> 'text' BEGIN SELECT RAISE(ABORT, '" + table.name +
           ": a new row needs a text id'); END;";
    sql += "CREATE TEMP TRIGGER " + trigger_name(table, "update_guard") + " BEFORE UPDATE OF id" + on +
           " WHEN NEW.id IS NOT OLD.id BEGIN SELECT RAISE(ABORT, '" + table.name +
           ": the id of a row cannot change'); END;";
    // A PUT leaves NULL columns out; the PATCH below keeps them, since there null says that the
    // column was cleared.
    std::string put_data = table.columns.empty()
                               ? "'{}'"
                               : "(SELECT json_group_object(k, v) FROM (" + pairs(table, "NEW", false) + ") WHERE v IS NOT NULL)";
    // If no column changed, json_group_object gets no rows and gives {}.
    std::string patch_data = table.columns.empty()
                                 ? "'{}'"
                                 : "(SELECT json_group_object(k, v) FROM (" + pairs(table, "NEW", true) + "))";
    sql += "CREATE TEMP TRIGGER " + trigger_name(table, "put") + " AFTER INSERT" + on + " BEGIN " +
           queue_insert(table, "PUT", "NEW", put_data) + " END;";
    sql += "CREATE TEMP TRIGGER " + trigger_name(table, "patch") + " AFTER UPDATE" + on + " BEGIN " +
           queue_insert(table, "PATCH", "NEW", patch_data) + " END;";
    sql += "CREATE TEMP TRIGGER " + trigger_name(table, "delete") + " AFTER DELETE" + on + " BEGIN " +
           queue_insert(table, "DELETE", "OLD", "NULL") + " END;";
  }
  return exec(db, sql);
}

}  // namespace velmora::store
