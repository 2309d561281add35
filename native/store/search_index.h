#pragma once
// The palette's record search index. A "%text%" LIKE over a table can use no B-tree index and
// calls the case-folding like() once per row and column; at 100,000 rows the seven searches of one
// keystroke took a sixth of a second. So the store keeps, for each searched table, an FTS5 table
// of the searched columns ("velmora_search_<name>", local to this file like the local indexes:
// never in the synchronised schema, made only where the table has every column, dropped when no
// longer listed) kept in step by triggers on the table, filled from the table when it is made.
//
// The tokenizer "velmora_trigram" cuts the text into trigrams of characters folded by the same
// fold_case() as the store's LIKE, the last pair of characters closed by an end mark, and the
// index keeps two-character prefixes. It keeps which rows hold a trigram, not where (detail=none:
// the index is less than half the size and a first download makes it in a third less time, and
// searches are no slower). So "%abc…%" is every trigram of the query and "%ab%" is the prefix
// "ab" — a row whose text LIKE finds is always among those the index finds, along with rows that
// hold the trigrams apart. The searches test their LIKE on what the index hands them, so the
// index only narrows a search, never changes its answer.
//
// Each search reads the index through `velmora_search(pattern)`, which turns a LIKE pattern into
// an FTS5 query (each trigram of the text quoted on its own: nothing typed is query syntax), or NULL for a
// pattern the index cannot answer — shorter than two characters inside its "%…%", or with "%" or
// "_" inside — which is then searched by LIKE alone.

#include <sqlite3.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/result.h"
#include "store/schema.h"

namespace velmora::store {

struct SearchIndex {
  std::string_view table;
  std::string_view name;  // velmora_search_…
  std::vector<std::string_view> columns;
  // The column the section's search lists newest first (then by id), for the tables whose rows no
  // other index keeps in that order; empty for none. See search_order_index_sql().
  std::string_view newest_first = {};
};
const std::vector<SearchIndex>& search_indexes();

// The tokenizer and velmora_search(), on every connection (the triggers run on whichever writes).
Status install_search(sqlite3* db);

// Makes, fills, remakes (when its definition changed) and drops the search indexes and their
// triggers; runs inside the schema transaction after the tables are brought up to date.
Status apply_search_indexes(sqlite3* db, const Schema& schema);

// Each row a trigger writes into an FTS5 index costs several times what the bulk fill costs per
// row (the index flushes its pending entries at every trigger statement), and a table with
// triggers makes every INSERT OR REPLACE keep a statement journal (each page the row touches is
// copied to a temporary file first): a first download of 100,000 rows took five times as long
// with the indexes as without. A writer that rewrites a good part of a table drops the search
// triggers inside its transaction and, before it commits, makes the indexes of the tables it
// wrote (and the triggers) again in one pass; a rollback brings the triggers back with the rest.
Status drop_search_triggers(sqlite3* db);
Status remake_search_indexes(sqlite3* db, const Schema& schema, const std::set<std::string, std::less<>>& tables);

// The FTS5 query for a LIKE pattern, or nothing when the index cannot answer it.
std::optional<std::string> search_match(std::string_view pattern);

// The statements of one index (exposed for tests): the table, its three triggers, and the order
// index where the table has one (search_order_index_sql).
std::optional<std::vector<std::string>> search_index_sql(const Schema& schema, const SearchIndex& index);

// A text that most rows hold ("example" in every e-mail address, two letters) hands the LIKE and
// the sort thousands of rows for five. So a search first reads the rows in its own order, a
// hundred at most, and stops at the fifth that its LIKE finds: those are its answer, and only
// when fewer turn up does it read the search index. Where no other index keeps the rows in the
// search's order ("<column>" DESC, id), this one does: "velmora_search_<name>_order", local like
// the rest. It is partial (only rows whose column is above '', which are the first rows of that
// order: NULL and '' come last) so that no other query's plan can pick it; the search names it
// with INDEXED BY and the same WHERE.
std::optional<std::string> search_order_index_sql(const Schema& schema, const SearchIndex& index);

}  // namespace velmora::store
