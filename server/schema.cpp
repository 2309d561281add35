/*
 * Reads table declarations from JSON into Schema objects and answers lookups by name. The embedded
 * text is parsed on first use, and the outcome, schema or error, is kept for the life of the
 * process. check_embedded() hands that outcome out as a status, while embedded() aborts on an
 * error, so start-up code has to ask the former first to get a report.
 */
#include "server/schema.h"

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "base/log.h"

namespace velmora::server {

extern const unsigned char kEmbeddedSchema[];
extern const std::size_t kEmbeddedSchemaSize;

namespace {

Error bad_schema(const std::string& message) { return {"server.bad_schema", message}; }

std::optional<ColumnType> column_type(const std::string& text) {
  if (text == "text") return ColumnType::Text;
  if (text == "integer") return ColumnType::Integer;
  if (text == "real") return ColumnType::Real;
  return std::nullopt;
}

// The embedded text, read once.
const Result<Schema>& embedded_result() {
  // The size is passed along, so the byte array needs no terminating zero.
  static const Result<Schema> schema =
      Schema::parse(std::string_view(reinterpret_cast<const char*>(kEmbeddedSchema), kEmbeddedSchemaSize));
  return schema;
}

}  // namespace

// The pointer leads into `columns` and holds until that vector changes; null means no such column.
const Column* Table::find(std::string_view column) const {
  for (const auto& c : columns)
    if (c.name == column) return &c;
  return nullptr;
}

Result<Schema> Schema::parse(std::string_view json_text) {
  Schema schema;
  std::set<std::string> table_names;
  // The library throws on text that is not JSON and on a member missing or of another type;
  // that ends here.
  try {
    const auto document = nlohmann::json::parse(json_text);
    // A number under "tables" iterates as a single element, on which t.at("name") throws, so
    // {"tables": 1} is refused as well.
    for (const auto& t : document.at("tables")) {
      Table table;
      table.name = t.at("name").get<std::string>();
      // insert() reports false for a name already in the set, so a lookup by name has one answer.
      if (table.name.empty() || !table_names.insert(table.name).second)
        return bad_schema("empty or repeated table name \"" + table.name + "\"");
      std::set<std::string> column_names;
      for (const auto& c : t.at("columns")) {
        const auto name = c.at("name").get<std::string>();
        const auto type_name = c.at("type").get<std::string>();
        const auto type = column_type(type_name);
        if (!type) return bad_schema("unknown column type \"" + type_name + "\"");
        // `id` may not be declared, so find("id") gives null on a parsed table and callers that
        // accept that column have to handle it apart.
        if (name.empty() || name == "id" || !column_names.insert(name).second)
          return bad_schema("bad column \"" + name + "\" in " + table.name);
        table.columns.push_back({name, *type});
      }
      if (t.contains("indexes")) {
        for (const auto& i : t.at("indexes"))
          table.indexes.push_back({i.at("name").get<std::string>(), i.at("columns").get<std::vector<std::string>>()});
      }
      schema.tables_.push_back(std::move(table));
    }
  } catch (const nlohmann::json::exception& error) {
    return bad_schema(error.what());
  }
  return schema;
}

Status Schema::check_embedded() {
  const auto& schema = embedded_result();
  if (!schema) return schema.error();
  return {};
}

const Schema& Schema::embedded() {
  const auto& schema = embedded_result();
  if (!schema) {
    log::error("server", "the embedded schema does not read: " + schema.error().text());
    std::abort();
  }
  return schema.value();
}

const Table* Schema::find(std::string_view table) const {
  for (const auto& t : tables_)
    if (t.name == table) return &t;
  return nullptr;
}

}  // namespace velmora::server
