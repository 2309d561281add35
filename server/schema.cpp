#include "server/schema.h"

#include <cstddef>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace velmora::server {

extern const unsigned char kEmbeddedSchema[];
extern const std::size_t kEmbeddedSchemaSize;

namespace {

ColumnType column_type(const std::string& text) {
  if (text == "text") return ColumnType::Text;
  if (text == "integer") return ColumnType::Integer;
  if (text == "real") return ColumnType::Real;
  throw std::runtime_error("schema: unknown column type \"" + text + "\"");
}

}  // namespace

const Column* Table::find(std::string_view column) const {
  for (const auto& c : columns)
    if (c.name == column) return &c;
  return nullptr;
}

Schema Schema::parse(std::string_view json_text) {
  const auto document = nlohmann::json::parse(json_text);
  Schema schema;
  std::set<std::string> table_names;
  for (const auto& t : document.at("tables")) {
    Table table;
    table.name = t.at("name").get<std::string>();
    if (table.name.empty() || !table_names.insert(table.name).second)
      throw std::runtime_error("schema: empty or repeated table name \"" + table.name + "\"");
    std::set<std::string> column_names;
    for (const auto& c : t.at("columns")) {
      Column column{c.at("name").get<std::string>(), column_type(c.at("type").get<std::string>())};
      if (column.name.empty() || column.name == "id" || !column_names.insert(column.name).second)
        throw std::runtime_error("schema: bad column \"" + column.name + "\" in " + table.name);
      table.columns.push_back(std::move(column));
    }
    if (t.contains("indexes")) {
      for (const auto& i : t.at("indexes"))
        table.indexes.push_back({i.at("name").get<std::string>(), i.at("columns").get<std::vector<std::string>>()});
    }
    schema.tables_.push_back(std::move(table));
  }
  return schema;
}

const Schema& Schema::embedded() {
  static const Schema schema =
      parse(std::string_view(reinterpret_cast<const char*>(kEmbeddedSchema), kEmbeddedSchemaSize));
  return schema;
}

const Table* Schema::find(std::string_view table) const {
  for (const auto& t : tables_)
    if (t.name == table) return &t;
  return nullptr;
}

}  // namespace velmora::server
