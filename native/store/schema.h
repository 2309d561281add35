#pragma once
// The schema handed over at open: tables, their typed columns and named indexes. `id` (text
// primary key) is implicit. Everything here is checked before any of it reaches SQL: names are
// plain identifiers, types are text, integer or real, index columns exist.
//
// JSON form: {"tables":[{"name":"Task","columns":[{"name":"title","type":"text"}],
//             "indexes":[{"name":"by_project","columns":["projectId"]}]}]}
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/result.h"

namespace velmora::store {

enum class ColumnType { text, integer, real };

struct Column {
  std::string name;
  ColumnType type;
  bool operator==(const Column&) const = default;
};

struct Index {
  std::string name;
  std::vector<std::string> columns;
  bool operator==(const Index&) const = default;
};

struct Table {
  std::string name;
  std::vector<Column> columns;
  std::vector<Index> indexes;
  bool operator==(const Table&) const = default;
};

struct Schema {
  std::vector<Table> tables;
  bool operator==(const Schema&) const = default;

  const Table* find(std::string_view name) const;
};

// Names reserved for the store's own bookkeeping; schema tables may not use them.
inline constexpr std::string_view kReservedPrefix = "velmora_";

Result<Schema> parse_schema(const nlohmann::json& json);

std::string_view type_name(ColumnType type);

// Statements that create the table and its indexes if missing, and add columns that an older
// file lacks. Columns never change type and are never dropped: a column that left the schema stays
// in the file, out of sight of nothing but `SELECT *`. (We keep it: dropping would lose data when
// a build with the column returns.)
std::string create_table_sql(const Table& table);
std::string index_name(const Table& table, const Index& index);
std::string create_index_sql(const Table& table, const Index& index);

// Indexes the store keeps for the views' sorts and filters although the synchronised schema does
// not list them. They live only in this file (named with the reserved prefix, so they can never
// meet a schema index), change no row, and are made only when their table has every column.
// A column written "name NOCASE" is indexed with that collation, "name DESC" descending, for
// lists sorted that way (a list sorted one column down and the next up needs the index to match).
struct LocalIndex {
  std::string_view table;
  std::string_view name;
  std::vector<std::string_view> columns;
};
const std::vector<LocalIndex>& local_indexes();
// The statement for a local index, or nothing when the schema lacks its table or a column.
std::optional<std::string> create_local_index_sql(const Schema& schema, const LocalIndex& index);

}  // namespace velmora::store
