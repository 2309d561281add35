/*
 * Runs page SQL on one SQLite connection and shapes the reply as values or JSON. A call to run()
 * gets its statement from prepared(), which on a cache miss compiles the text while the authorizer
 * fills a Collecting with the tables and columns touched. Rows are then stepped into the result or
 * into scratch_, and a watched JSON read goes on through watched_reply(), which compares it with
 * the result recalled for that key and remembers the new one. The footprint of writes goes to a
 * thread-local that take_page_writes() empties. No lock is taken here, so calls on one connection
 * must not overlap.
 */
#include "store/page_connection.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_map>

namespace velmora::store {

namespace {
// Beyond this many entries the statement used longest ago is finalised. The second limit, 64 MiB,
// is the largest scratch capacity kept from one result to the next.
constexpr std::size_t kCachedStatements = 128;
constexpr std::size_t kLargestKeptScratch = 64u << 20;

// Shared by the page connections used on one thread, so a footprint has to be taken on the thread
// that ran the write.
thread_local WriteFootprint page_writes;

// A REPLACE (INSERT OR REPLACE, UPDATE OR REPLACE, REPLACE INTO) may delete rows that conflict,
// which the authorizer does not report as a delete.
bool may_replace(const std::string& sql) {
  // A plain text search ignoring case: it also matches the replace() function, a string literal or
  // a name such as "replaced_at". Such a false match only widens the footprint.
  static const std::string_view word = "REPLACE";
  for (std::size_t i = 0; i + word.size() <= sql.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && std::toupper(static_cast<unsigned char>(sql[i + k])) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}
}  // namespace

// Keeps the rule that a table with rows set lists no columns. Merging {columns: a} with {columns:
// b} gives {a, b}; merging either with a rows entry gives rows and an empty column set, whichever
// comes first.
void WriteFootprint::merge(const WriteFootprint& other) {
  for (const auto& [name, table] : other.tables) {
    auto& mine = tables[name];
    mine.rows = mine.rows || table.rows;
    if (!mine.rows) mine.columns.insert(table.columns.begin(), table.columns.end());
    else mine.columns.clear();
  }
}

WriteFootprint take_page_writes() {
  WriteFootprint taken = std::move(page_writes);
  // A moved-from map is valid but its content is unspecified, so it is replaced by an empty one
  // explicitly.
  page_writes = WriteFootprint{};
  return taken;
}

// SQLite keeps the pointer to this object for its callbacks, so the object must stay at one
// address. Table names are copied, and the schema is not needed afterwards.
PageConnection::PageConnection(ConnectionHandle db, const Schema& schema) : db_(std::move(db)) {
  for (const auto& table : schema.tables) visible_.insert(table.name);
  sqlite3_set_authorizer(db_.get(), &PageConnection::authorize, this);
}

PageConnection::~PageConnection() {
  // Statements must be finalised before the connection closes.
  index_.clear();
  // The cache has to be emptied by hand: db_ is declared after cache_, so it would be destroyed
  // first. The index goes before the list its iterators point into.
  cache_.clear();
}

// SQLite calls this while compiling, once for each access it finds, including those made through
// views and triggers. It records into the current Collecting and refuses nothing but transaction
// control.
int PageConnection::authorize(void* self_ptr, int action, const char* a, const char* b, const char*, const char*) {
  auto* self = static_cast<PageConnection*>(self_ptr);
  Collecting* collecting = self->collecting_;
  if (!collecting) return SQLITE_OK;  // the store's own statements
  const bool visible = a && self->visible_.count(std::string_view(a));
  switch (action) {
    case SQLITE_READ:
      if (visible) {
        collecting->tables.insert(a);
        // The entry is made even when no column is named, so a COUNT(*) leaves the table with an
        // empty column set rather than leaving it out.
        auto& columns = collecting->reads[a];
        if (b && *b) columns.insert(b);
      } else if (a && std::string_view(a).rfind("sqlite_", 0) != 0) {
        // One read of a table outside the schema makes the column list unreliable as a whole, and
        // prepared() then drops it. SQLite's own sqlite_ tables do not count.
        collecting->reads_hidden = true;
      }
      return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_DELETE:
      if (visible) collecting->writes.tables[a].rows = true;
      return SQLITE_OK;
    case SQLITE_UPDATE:
      if (visible && b) collecting->writes.tables[a].columns.insert(b);
      return SQLITE_OK;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      // The denial reaches prepared() as an ordinary compile error; this flag lets it answer with
      // a message of its own.
      self->refused_transaction_control_ = true;
      return SQLITE_DENY;
    default:
      return SQLITE_OK;
  }
}

// The returned pointer stays good until the entry is evicted by a later call, since list nodes do
// not move.
Result<PageConnection::Prepared*> PageConnection::prepared(const std::string& sql) {
  if (auto it = index_.find(sql); it != index_.end()) {
    // Splicing relinks the node without invalidating iterators, so index_ needs no update.
    cache_.splice(cache_.begin(), cache_, it->second);
    return &it->second->second;
  }
  Collecting collected;
  collecting_ = &collected;
  refused_transaction_control_ = false;
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw, &tail);
  collecting_ = nullptr;
  StatementHandle statement(raw);
  if (rc != SQLITE_OK) {
    if (refused_transaction_control_)
      return error("store.transaction_control",
                   "BEGIN, COMMIT, ROLLBACK and savepoints are not available here: use writeTransaction");
    return sql_error(db_.get());
  }
  // Empty text, or text holding nothing but comments, compiles without error to a null statement.
  if (!statement) return error("store.empty_statement", "the SQL text holds no statement");
  // A second statement in the same text would be silently ignored by SQLite: refuse it.
  if (tail && *tail) {
    sqlite3_stmt* next = nullptr;
    Collecting ignored;
    collecting_ = &ignored;
    // The rest is compiled to find out whether it holds anything: "SELECT 1; -- note" passes
    // because the tail gives no statement, while "SELECT 1; SELECT 2" is refused, as is a tail
    // that does not compile. The footprint goes to a throwaway Collecting so that transaction
    // control stays denied here too.
    rc = sqlite3_prepare_v2(db_.get(), tail, -1, &next, nullptr);
    collecting_ = nullptr;
    StatementHandle second(next);
    if (rc != SQLITE_OK || second) return error("store.several_statements", "one statement per call");
  }
  // A bare ? has no name in SQLite, whereas :a, @a, $a and numbered ones such as ?2 do, so those
  // are all refused.
  for (int i = 1; i <= sqlite3_bind_parameter_count(statement.get()); ++i)
    if (sqlite3_bind_parameter_name(statement.get(), i))
      return error("store.named_parameter", std::string("only ? parameters are supported, not ") +
                                                sqlite3_bind_parameter_name(statement.get(), i));

  if (cache_.size() >= kCachedStatements) {
    // The key is read from the list's last node, so the index entry must go before the node does.
    index_.erase(cache_.back().first);
    cache_.pop_back();
  }
  Prepared entry{std::move(statement), {collected.tables.begin(), collected.tables.end()}, std::nullopt, {}};
  if (!collected.reads_hidden) entry.reads = std::move(collected.reads);
  entry.writes = std::move(collected.writes);
  // "UPDATE OR REPLACE" reports just the columns it sets, though conflicting rows may vanish, so
  // each written table is marked as having rows changed.
  if (may_replace(sql))
    for (auto& [name, table] : entry.writes.tables) {
      table.rows = true;
      table.columns.clear();
    }
  // An upsert reports both an insert and updated columns; the columns add nothing once rows are
  // known to change.
  for (auto& [name, table] : entry.writes.tables)
    if (table.rows) table.columns.clear();
  cache_.emplace_front(sql, std::move(entry));
  index_[sql] = cache_.begin();
  return &cache_.front().second;
}

Result<QueryResult> PageConnection::run(const Query& query, Access access) {
  auto entry = prepared(query.sql);
  if (!entry) return entry.error();
  sqlite3_stmt* statement = entry.value()->statement.get();
  // The statement returns to the cache on every path out, errors included. Without the reset it
  // would stay mid-run and hold its read open; clearing the bindings also frees the copied texts.
  struct Reset {
    sqlite3_stmt* s;
    ~Reset() {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
  } reset{statement};

  bool writes = !sqlite3_stmt_readonly(statement);
  if (access == Access::read_only && writes)
    return error("store.not_read_only", "this call runs read-only statements; use execute to write");
  // Noted before it runs: a write that fails half-way may still have changed rows.
  if (writes) page_writes.merge(entry.value()->writes);

  int expected = sqlite3_bind_parameter_count(statement);
  // SQLite treats an unbound parameter as NULL, so a short list would silently run a different
  // query.
  if (static_cast<std::size_t>(expected) != query.params.size())
    return error("store.parameter_count", "the statement has " + std::to_string(expected) + " parameters, " +
                                              std::to_string(query.params.size()) + " given");
  for (int i = 0; i < expected; ++i) {
    const Value& value = query.params[i];
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(value)) rc = sqlite3_bind_null(statement, i + 1);
    else if (auto* v = std::get_if<std::int64_t>(&value)) rc = sqlite3_bind_int64(statement, i + 1, *v);
    else if (auto* d = std::get_if<double>(&value)) rc = sqlite3_bind_double(statement, i + 1, *d);
    else {
      const auto& s = std::get<std::string>(value);
      // SQLITE_TRANSIENT makes SQLite take its own copy of the text; the explicit length lets it
      // contain zero bytes.
      rc = sqlite3_bind_text64(statement, i + 1, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return sql_error(db_.get());
  }

  QueryResult result;
  int columns = sqlite3_column_count(statement);
  result.columns.reserve(columns);
  for (int c = 0; c < columns; ++c) result.columns.emplace_back(sqlite3_column_name(statement, c));
  result.tables = entry.value()->tables;
  result.reads = entry.value()->reads;
  bool json = query.output == Output::json;
  std::string& out = scratch_;
  if (json) {
    out.clear();
    out += "{\"columns\":[";
    for (int c = 0; c < columns; ++c) {
      if (c) out += ',';
      append_json_string(out, result.columns[c]);
    }
    out += "],\"rows\":[";
  }
  // A statement that writes is answered in full even when it carries a watch key.
  const bool watched = json && !query.watch.empty() && !writes;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // each row's JSON in `out`, when watched
  std::size_t columns_end = out.size();                     // `out` up to here: {"columns":[…],"rows":[
  std::int64_t count = 0;
  for (;;) {
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return sql_error(db_.get());
    // Tested after the step, so with max_rows 2 the third row is fetched and dropped, and with 0
    // no row is returned.
    if (query.max_rows >= 0 && count >= query.max_rows) {
      if (!writes) break;
      continue;  // a write still runs to the end
    }
    ++count;
    if (json) {
      if (count > 1) out += ',';
      const std::size_t start = out.size();
      out += '[';
      for (int c = 0; c < columns; ++c) {
        if (c) out += ',';
        append_column_json(out, statement, c);
      }
      out += ']';
      if (watched) spans.emplace_back(start, out.size() - start);
    } else {
      Row row;
      row.reserve(columns);
      for (int c = 0; c < columns; ++c) row.push_back(column_value(statement, c));
      result.rows.push_back(std::move(row));
    }
  }
  // SQLite holds this count from the last write on the connection, so after a read it would give
  // an earlier statement's number.
  if (writes) result.rows_affected = sqlite3_changes64(db_.get());
  if (json) {
    // Kept apart from the rows because a watched reply may put it after a shorter list of rows.
    std::string tail = "],\"rowsAffected\":" + std::to_string(result.rows_affected) + ",\"tables\":[";
    for (std::size_t i = 0; i < result.tables.size(); ++i) {
      if (i) tail += ',';
      append_json_string(tail, result.tables[i]);
    }
    tail += ']';
    if (watched && result.reads) {
      // Which columns it reads, so that the page can tell a write that cannot change its rows.
      tail += ",\"reads\":{";
      bool first_table = true;
      for (const auto& [table, columns] : *result.reads) {
        if (!first_table) tail += ',';
        first_table = false;
        append_json_string(tail, table);
        tail += ":[";
        bool first_column = true;
        for (const auto& column : columns) {
          if (!first_column) tail += ',';
          first_column = false;
          append_json_string(tail, column);
        }
        tail += ']';
      }
      tail += '}';
    }
    if (watched) {
      result.json = watched_reply(query, out, columns_end, spans, tail);
    } else {
      out += tail;
      out += '}';
      result.json = out;
    }
    // Swapping with an empty string gives the memory back; clear() would keep the capacity.
    if (out.capacity() > kLargestKeptScratch) std::string().swap(out);
  }
  return result;
}

// A watched query's reply. `out` holds the whole result up to its last row; `spans` each row.
// When the caller holds generation `base` of this key with the same columns, the reply carries
// only the rows it lacks, and "reuse" lists runs of rows it has: [new index, old index, length, …];
// the rows of "rows" fill the places no run covers, in order. Otherwise the reply is the whole
// result. Either way it carries the generation the caller holds next.
std::string PageConnection::watched_reply(const Query& query, const std::string& out, std::size_t columns_end,
                                          const std::vector<std::pair<std::size_t, std::size_t>>& spans,
                                          const std::string& tail) {
  Remembered next;
  // Generations start at 1 and are counted across all keys of the connection, which leaves base 0
  // to mean that the caller holds nothing.
  next.generation = ++generation_;
  next.columns = out.substr(0, columns_end);
  next.rows.reserve(out.size() - columns_end);
  next.spans.reserve(spans.size());
  for (const auto& [offset, length] : spans) {
    // Offsets are rebased from `out`, where commas separate the rows, to next.rows, where they do
    // not: (30,5),(36,5) becomes (0,5),(5,5).
    next.spans.emplace_back(next.rows.size(), length);
    next.rows.append(out, offset, length);
  }

  std::string reply;
  const Remembered* held = query.base > 0 ? recall(query.watch, query.base) : nullptr;
  if (held && held->columns == next.columns) {
    const std::size_t old_count = held->spans.size();
    std::size_t run_new = 0, run_old = 0, run_length = 0;
    auto old_row = [held](std::size_t j) {
      return std::string_view(held->rows).substr(held->spans[j].first, held->spans[j].second);
    };
    // Most changes touch a few rows and shift the rest by a place: look where the row most likely
    // is, and index every old row only after two misses in a row (a row not found is sent again,
    // so this decides only how much crosses, never what the caller ends up with).
    // Each old row is reused at one place at most, so the caller never gets one row object twice.
    std::unordered_map<std::string_view, std::size_t> old_rows;
    std::vector<bool> used(old_count, false);
    int misses = 0;
    auto find_old = [&](std::string_view row, std::size_t i) -> std::size_t {
      // The guesses are the row after the current run, then the same place, one before and one
      // after. For i = 0, i - 1 wraps to the largest size_t, which the bound check rejects. Old
      // rows A B C against new X A B C: X misses and is sent, A is found at i - 1, B and C
      // continue the run, so "reuse" is [1,0,3] and "count" is 4.
      const std::size_t near[] = {run_length > 0 ? run_old + run_length : old_count, i, i - 1, i + 1};
      for (std::size_t j : near)
        if (j < old_count && !used[j] && old_row(j) == row) {
          misses = 0;
          used[j] = true;
          return j;
        }
      if (old_rows.empty() && ++misses < 2) return old_count;
      if (old_rows.empty()) {
        old_rows.reserve(old_count);
        // Of equal rows only the first position is indexed; once that is used, a further copy not
        // found nearby is sent again. The keys are views into held->rows, which must stay
        // untouched until the reply is done.
        for (std::size_t j = 0; j < old_count; ++j) old_rows.emplace(old_row(j), j);
      }
      const auto found = old_rows.find(row);
      if (found == old_rows.end() || used[found->second]) return old_count;
      used[found->second] = true;
      return found->second;
    };

    std::string reuse;
    auto close_run = [&] {
      if (run_length == 0) return;
      if (!reuse.empty()) reuse += ',';
      reuse += std::to_string(run_new) + ',' + std::to_string(run_old) + ',' + std::to_string(run_length);
      run_length = 0;
    };
    reply.assign(out, 0, columns_end);
    bool first_new = true;
    for (std::size_t i = 0; i < next.spans.size(); ++i) {
      const std::string_view row = std::string_view(next.rows).substr(next.spans[i].first, next.spans[i].second);
      const std::size_t j = find_old(row, i);
      if (j == old_count) {
        close_run();
        if (!first_new) reply += ',';
        reply += row;
        first_new = false;
        continue;
      }
      // Checking the old side is enough: a row that is sent closes the run, so an open run is
      // unbroken on the new side.
      if (run_length > 0 && j == run_old + run_length) {
        ++run_length;
      } else {
        close_run();
        run_new = i;
        run_old = j;
        run_length = 1;
      }
    }
    close_run();
    reply += tail;
    reply += ",\"generation\":" + std::to_string(next.generation) + ",\"count\":" + std::to_string(next.spans.size()) +
             ",\"reuse\":[" + reuse + "]}";
  } else {
    reply.reserve(out.size() + tail.size() + 32);
    reply = out;
    reply += tail;
    reply += ",\"generation\":" + std::to_string(next.generation) + '}';
  }
  // Must come last, because it erases the entry that `held` points to.
  remember(query.watch, std::move(next));
  return reply;
}

const PageConnection::Remembered* PageConnection::recall(const std::string& key, std::int64_t generation) {
  for (auto it = remembered_.begin(); it != remembered_.end(); ++it) {
    if (it->first != key) continue;
    // Just the latest generation is kept for each key, so a caller holding an older one gets the
    // whole result.
    if (it->second.generation != generation) return nullptr;
    remembered_.splice(remembered_.begin(), remembered_, it);
    return &remembered_.front().second;
  }
  return nullptr;
}

std::size_t PageConnection::Remembered::bytes() const {
  // Counts allocated capacity, not length, since the budget is about memory held.
  return columns.capacity() + rows.capacity() + spans.capacity() * sizeof(spans[0]);
}

void PageConnection::forget(const std::string& key) {
  for (auto it = remembered_.begin(); it != remembered_.end(); ++it) {
    if (it->first != key) continue;
    remembered_bytes_ -= it->second.bytes();
    remembered_.erase(it);
    return;
  }
}

void PageConnection::remember(const std::string& key, Remembered entry) {
  constexpr std::size_t kMostRemembered = 64;
  constexpr std::size_t kRememberedBudget = 48u << 20;
  forget(key);
  remembered_bytes_ += entry.bytes();
  remembered_.emplace_front(key, std::move(entry));
  // The newest entry stays even when it exceeds the budget alone; otherwise one large result could
  // never be reused.
  while (remembered_.size() > 1 &&
         (remembered_.size() > kMostRemembered || remembered_bytes_ > kRememberedBudget)) {
    remembered_bytes_ -= remembered_.back().second.bytes();
    remembered_.pop_back();
  }
}

}  // namespace velmora::store
