#pragma once
// The synchronised tables as declared in schema/tables.json (embedded at build time). The
// write API allow-lists tables and columns from here; nothing outside it reaches SQL.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velmora::server {

enum class ColumnType { Text, Integer, Real };

struct Column {
  std::string name;
  ColumnType type;
};

struct Index {
  std::string name;
  std::vector<std::string> columns;
};

struct Table {
  std::string name;
  std::vector<Column> columns;
  std::vector<Index> indexes;

  const Column* find(std::string_view column) const;
};

class Schema {
 public:
  // Refuses ("server.bad_schema") text that is not a schema of the expected shape.
  static Result<Schema> parse(std::string_view json_text);
  // Whether the schema compiled into this binary reads; main() asks before serving.
  static Status check_embedded();
  // The schema compiled into this binary. A binary whose schema does not read stops here
  // (a build fault: check_embedded() reports it first).
  static const Schema& embedded();

  const Table* find(std::string_view table) const;
  const std::vector<Table>& tables() const { return tables_; }

 private:
  std::vector<Table> tables_;
};

}  // namespace velmora::server
