/*
 * Turns the JSON description of the page's tables into a checked Schema, and builds from it the
 * SQL that creates tables and indexes. parse_schema() is the gate: the SQL builders do no checking
 * of names and rely on it, apart from quoting. The local indexes are a fixed list beside the
 * schema, and create_local_index_sql() fits each one to the tables and columns that are really
 * there. No SQL is run here.
 */
#include "store/schema.h"

#include <set>

#include "store/sqlite.h"

namespace velmora::store {

namespace {

constexpr std::size_t kMaxNameLength = 64;
constexpr std::size_t kMaxTables = 256;
constexpr std::size_t kMaxColumns = 512;

// ASCII letters, digits and underscore, not starting with a digit, 1 to 64 characters. The ranges
// are written out so that the locale plays no part.
bool identifier(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

// The prefix must be given in lower case, since only the name is folded: "SQLite_x" matches
// "sqlite_".
bool lower_starts_with(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string lower(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

Error bad(std::string message) { return error("store.bad_schema", std::move(message)); }

// A missing key and a value of another type both give null, so callers report them with one
// message. The pointer refers into `object` and lives no longer than it.
const nlohmann::json* member(const nlohmann::json& object, const char* key, nlohmann::json::value_t type) {
  auto it = object.find(key);
  if (it == object.end() || it->type() != type) return nullptr;
  return &*it;
}

}  // namespace

// Compares case exactly, unlike the duplicate check in parse_schema().
const Table* Schema::find(std::string_view name) const {
  for (const auto& table : tables)
    if (table.name == name) return &table;
  return nullptr;
}

std::string_view type_name(ColumnType type) {
  switch (type) {
    case ColumnType::text: return "text";
    case ColumnType::integer: return "integer";
    case ColumnType::real: return "real";
  }
  return "text";
}

// Stops at the first problem and returns that error, so a caller never receives a partly filled
// schema.
Result<Schema> parse_schema(const nlohmann::json& json) {
  using vt = nlohmann::json::value_t;
  if (!json.is_object()) return bad("schema must be an object");
  auto* tables = member(json, "tables", vt::array);
  if (!tables) return bad("schema.tables must be an array");
  if (tables->size() > kMaxTables) return bad("too many tables");
  Schema schema;
  std::set<std::string> table_names;  // SQLite names are case-insensitive
  for (const auto& t : *tables) {
    if (!t.is_object()) return bad("every table must be an object");
    auto* name = member(t, "name", vt::string);
    if (!name) return bad("a table has no name");
    Table table;
    table.name = name->get<std::string>();
    if (!identifier(table.name)) return bad("table name '" + table.name + "' is not a plain identifier");
    // SQLite refuses to create tables starting with "sqlite_"; catching it here gives a clear
    // schema error instead of a failed CREATE TABLE.
    if (lower_starts_with(table.name, kReservedPrefix) || lower_starts_with(table.name, "sqlite_"))
      return bad("table name '" + table.name + "' is reserved");
    if (!table_names.insert(lower(table.name)).second) return bad("table '" + table.name + "' appears twice");

    auto* columns = member(t, "columns", vt::array);
    if (!columns) return bad(table.name + ": columns must be an array");
    if (columns->size() > kMaxColumns) return bad(table.name + ": too many columns");
    // Seeded with "id" because create_table_sql() adds that column itself; a schema declaring "id"
    // or "ID" is therefore refused as a duplicate.
    std::set<std::string> column_names{"id"};
    for (const auto& c : *columns) {
      auto* column_name = c.is_object() ? member(c, "name", vt::string) : nullptr;
      auto* type = c.is_object() ? member(c, "type", vt::string) : nullptr;
      if (!column_name || !type) return bad(table.name + ": every column needs a name and a type");
      Column column{column_name->get<std::string>(), ColumnType::text};
      if (!identifier(column.name)) return bad(table.name + ": column name '" + column.name + "' is not a plain identifier");
      if (!column_names.insert(lower(column.name)).second)
        return bad(table.name + ": column '" + column.name + "' is implicit or appears twice");
      auto type_text = type->get<std::string>();
      if (type_text == "text") column.type = ColumnType::text;
      else if (type_text == "integer") column.type = ColumnType::integer;
      else if (type_text == "real") column.type = ColumnType::real;
      else return bad(table.name + "." + column.name + ": type '" + type_text + "' is not text, integer or real");
      table.columns.push_back(std::move(column));
    }

    // Indexes are optional: a missing key and an explicit null both mean none, but any other type
    // is an error.
    if (auto it = t.find("indexes"); it != t.end() && !it->is_null()) {
      if (!it->is_array()) return bad(table.name + ": indexes must be an array");
      // Unique within the table is enough, as index_name() puts the table's name in front.
      std::set<std::string> index_names;
      for (const auto& i : *it) {
        auto* index_name = i.is_object() ? member(i, "name", vt::string) : nullptr;
        auto* index_columns = i.is_object() ? member(i, "columns", vt::array) : nullptr;
        if (!index_name || !index_columns || index_columns->empty())
          return bad(table.name + ": every index needs a name and columns");
        Index index{index_name->get<std::string>(), {}};
        if (!identifier(index.name)) return bad(table.name + ": index name '" + index.name + "' is not a plain identifier");
        if (!index_names.insert(lower(index.name)).second) return bad(table.name + ": index '" + index.name + "' appears twice");
        for (const auto& ic : *index_columns) {
          if (!ic.is_string()) return bad(table.name + "." + index.name + ": index columns must be names");
          auto column = ic.get<std::string>();
          // Names are matched without regard to case, as SQLite does, and kept as the index
          // spelled them.
          if (column != "id" && !column_names.count(lower(column)))
            return bad(table.name + "." + index.name + ": no column '" + column + "'");
          index.columns.push_back(column);
        }
        table.indexes.push_back(std::move(index));
      }
    }
    schema.tables.push_back(std::move(table));
  }
  return schema;
}

// With IF NOT EXISTS a repeated run is harmless, but a table that already exists keeps its old
// columns. NOT NULL is spelled out because SQLite otherwise admits NULL in a primary key that is
// not an integer one.
std::string create_table_sql(const Table& table) {
  std::string sql = "CREATE TABLE IF NOT EXISTS main." + quote_identifier(table.name) + " (id TEXT PRIMARY KEY NOT NULL";
  for (const auto& column : table.columns) {
    sql += ", " + quote_identifier(column.name) + " ";
    sql += column.type == ColumnType::text ? "TEXT" : column.type == ColumnType::integer ? "INTEGER" : "REAL";
  }
  sql += ")";
  return sql;
}

// SQLite keeps index names in one namespace per database, not per table, so "by_date" on Task
// becomes "Task__by_date" and can exist on another table too.
std::string index_name(const Table& table, const Index& index) { return table.name + "__" + index.name; }

std::string create_index_sql(const Table& table, const Index& index) {
  // SQLite's grammar takes the "main." qualifier on the index name; the table after ON must stand
  // without one.
  std::string sql = "CREATE INDEX IF NOT EXISTS main." + quote_identifier(index_name(table, index)) + " ON " +
                    quote_identifier(table.name) + " (";
  for (std::size_t i = 0; i < index.columns.size(); ++i) sql += (i ? ", " : "") + quote_identifier(index.columns[i]);
  sql += ")";
  return sql;
}

const std::vector<LocalIndex>& local_indexes() {
  // Each names the query shape it serves; measured in bench/insight (which compares the views'
  // queries with and without them), bench/write-latency and bench/task-board. Every index slows
  // each insert a little (initial sync), and one the planner misjudges slows the reads it takes
  // (Lead(createdAt) and Task(dueDate) did, over ranges that cover most rows), so only shapes
  // measured to win are here.
  static const std::vector<LocalIndex> indexes{
      // The tasks list: top-level tasks newest first, in windows; subtasks of one task.
      {"Task", "velmora_local_task_parent_updated", {"parentId", "updatedAt", "id"}},
      // A board column: top-level tasks of one status, newest first.
      {"Task", "velmora_local_task_parent_status_updated", {"parentId", "status", "updatedAt", "id"}},
      // The open deals of one stage (the funnel, the deals board's columns). Not (closedAt, …):
      // without statistics SQLite takes "closedAt IS NULL" for selective and reads most deals
      // through such an index, which made the dashboard's sums over open deals twice as slow.
      {"Deal", "velmora_local_deal_stage_closed", {"stageId", "closedAt"}},
      // Deals newest first (deals list and board, the dashboard's latest deals).
      {"Deal", "velmora_local_deal_updated", {"updatedAt DESC", "id"}},
      // Won deals since a day (revenue figures).
      {"Deal", "velmora_local_deal_won", {"wonAt"}},
      // Companies and contacts by name, as their lists sort.
      {"Company", "velmora_local_company_name", {"name NOCASE", "id"}},
      {"Contact", "velmora_local_contact_name", {"firstName NOCASE", "lastName NOCASE", "id"}},
  };
  return indexes;
}

// Gives no SQL when the table or one of the columns is absent, so a schema that lacks them just
// goes without this index. Column names must match the schema's case exactly.
std::optional<std::string> create_local_index_sql(const Schema& schema, const LocalIndex& index) {
  const Table* table = schema.find(index.table);
  if (!table) return std::nullopt;
  std::string sql = "CREATE INDEX IF NOT EXISTS main." + quote_identifier(std::string(index.name)) + " ON " +
                    quote_identifier(table->name) + " (";
  for (std::size_t i = 0; i < index.columns.size(); ++i) {
    std::string_view column = index.columns[i];
    std::string suffix;
    // What follows the first space is a modifier, not part of the name: "updatedAt DESC" gives the
    // column updatedAt with suffix " DESC", and "name NOCASE" gives name with " COLLATE NOCASE".
    // If both are present COLLATE comes first, as SQLite's syntax requires.
    if (auto space = column.find(' '); space != std::string_view::npos) {
      std::string_view words = column.substr(space + 1);
      if (words.find("NOCASE") != std::string_view::npos) suffix += " COLLATE NOCASE";
      if (words.find("DESC") != std::string_view::npos) suffix += " DESC";
      column = column.substr(0, space);
    }
    // "id" is implicit in every table and so not listed in table->columns; without this test each
    // index ending in it would be dropped.
    bool present = column == "id";
    for (const auto& c : table->columns) present = present || c.name == column;
    if (!present) return std::nullopt;
    sql += (i ? ", " : "") + quote_identifier(std::string(column)) + suffix;
  }
  sql += ")";
  return sql;
}

}  // namespace velmora::store
