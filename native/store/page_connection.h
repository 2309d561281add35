#pragma once
// A connection that runs the page's statements: one statement per call, "?" parameters only,
// prepared statements kept in a small cache together with the visible tables each one reads
// (collected by the SQLite authorizer while preparing, so joins, sub-queries, CTEs and views
// are all seen through to the tables underneath).
//
// Transaction control (BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE) is refused in page SQL: the
// store opens and closes every write transaction itself, and the upload queue groups entries by
// those transactions.
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/schema.h"
#include "store/sqlite.h"
#include "store/value.h"

namespace velmora::store {

enum class Output { values, json };

struct Query {
  std::string sql;
  Params params;
  Output output = Output::values;
  std::int64_t max_rows = -1;  // -1: all rows
  // A watched query's key, for Output::json reads: the result is remembered under it, and when
  // the caller still holds the result of generation `base` the reply names the rows it can reuse
  // instead of carrying them again (see PageConnection::run).
  std::string watch = {};
  std::int64_t base = 0;
};

// What page writes changed, per visible table: whether rows came or went (INSERT, DELETE, a
// REPLACE), else the columns an UPDATE set. Taken from the statements as SQLite compiles them
// (triggers included), so it may name more than a write really changed, never less.
struct WriteFootprint {
  struct Table {
    bool rows = false;
    std::set<std::string> columns;
  };
  std::map<std::string, Table> tables;
  void merge(const WriteFootprint& other);
};

// The footprint of every page write run on the calling thread since the last call, and forgets
// it. A database runs its page writes on its own writer thread, and tells its commit listeners
// on that thread: a listener hearing of a local commit takes what that commit (and any write
// rolled back before it) changed. A write never taken only widens the next commit's footprint.
WriteFootprint take_page_writes();

struct QueryResult {
  std::vector<std::string> columns;
  std::vector<Row> rows;          // Output::values
  // Output::json: the whole result as the page receives it (rules of value.h):
  // {"columns":[…],"rows":[[v, …], …],"rowsAffected":n,"tables":[…]}
  std::string json;
  std::int64_t rows_affected = 0; // rows written by a statement that writes, else 0
  std::vector<std::string> tables;  // visible tables the statement reads, sorted
  // The columns it reads of each of them (an empty set: only which rows there are, as COUNT(*)),
  // or nothing known when it reads tables that are not visible (a search index over them).
  std::optional<std::map<std::string, std::set<std::string>>> reads;
};

enum class Access { read_only, read_write };

class PageConnection {
 public:
  PageConnection(ConnectionHandle db, const Schema& schema);
  PageConnection(const PageConnection&) = delete;
  PageConnection& operator=(const PageConnection&) = delete;
  ~PageConnection();

  Result<QueryResult> run(const Query& query, Access access);
  // Drops the remembered result of a watched query that is no longer watched.
  void forget(const std::string& key);
  sqlite3* handle() const { return db_.get(); }

 private:
  struct Prepared {
    StatementHandle statement;
    std::vector<std::string> tables;
    std::optional<std::map<std::string, std::set<std::string>>> reads;
    WriteFootprint writes;
  };
  // Filled by the authorizer while page SQL is prepared.
  struct Collecting {
    std::set<std::string> tables;
    std::map<std::string, std::set<std::string>> reads;
    bool reads_hidden = false;
    WriteFootprint writes;
  };
  Result<Prepared*> prepared(const std::string& sql);
  static int authorize(void* self, int action, const char* a, const char* b, const char* database, const char* via);

  std::list<std::pair<std::string, Prepared>> cache_;  // most recently used first
  std::unordered_map<std::string, decltype(cache_)::iterator> index_;
  ConnectionHandle db_;
  std::set<std::string, std::less<>> visible_;
  Collecting* collecting_ = nullptr;  // set while page SQL is being prepared
  bool refused_transaction_control_ = false;
  // Results are written here and copied out once: growing a fresh string for every large result
  // costs more in page faults than writing the JSON itself.
  std::string scratch_;

  // The last result of each watched query: its rows as JSON texts, under the generation the
  // caller was given. Least recently used first out, within a count and a byte budget.
  struct Remembered {
    std::int64_t generation = 0;
    std::string columns;              // the columns as JSON, to tell a changed shape
    std::string rows;                 // every row's JSON array, one after another
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset and length of each row in `rows`
    std::size_t bytes() const;
  };
  std::list<std::pair<std::string, Remembered>> remembered_;  // most recently used first
  std::size_t remembered_bytes_ = 0;
  std::int64_t generation_ = 0;
  void remember(const std::string& key, Remembered entry);
  std::string watched_reply(const Query& query, const std::string& out, std::size_t columns_end,
                            const std::vector<std::pair<std::size_t, std::size_t>>& spans, const std::string& tail);
  const Remembered* recall(const std::string& key, std::int64_t generation);
};

}  // namespace velmora::store
