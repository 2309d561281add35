// Reading schema/tables.json: the embedded schema reads, and malformed text is refused as a value.
#include "server/schema.h"

#include <gtest/gtest.h>

namespace velmora::server {
namespace {

// check_embedded() is asserted first because embedded() aborts the whole test process when the
// schema does not read. The last check pins that `id` is not among the columns, since parse()
// refuses that name.
TEST(Schema, EmbeddedSchemaReads) {
  ASSERT_TRUE(Schema::check_embedded());
  const Table* task = Schema::embedded().find("Task");
  ASSERT_NE(task, nullptr);
  ASSERT_NE(task->find("title"), nullptr);
  EXPECT_EQ(task->find("title")->type, ColumnType::Text);
  EXPECT_EQ(task->find("id"), nullptr);
}

TEST(Schema, ReadsTablesColumnsAndIndexes) {
  const auto schema = Schema::parse(R"({"tables": [{"name": "A", "columns": [
      {"name": "t", "type": "text"}, {"name": "n", "type": "integer"}, {"name": "r", "type": "real"}],
      "indexes": [{"name": "A_t", "columns": ["t", "n"]}]}]})");
  ASSERT_TRUE(schema) << schema.error().text();
  // `a` points into `schema`, which has to stay alive for the rest of the test.
  const Table* a = schema.value().find("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->columns.size(), 3u);
  EXPECT_EQ(a->find("r")->type, ColumnType::Real);
  ASSERT_EQ(a->indexes.size(), 1u);
  // The vector comparison is ordered, so the index must keep its columns as declared: "t" before
  // "n".
  EXPECT_EQ(a->indexes[0].columns, (std::vector<std::string>{"t", "n"}));
}

TEST(Schema, RefusesMalformedText) {
  // Wraps one column in a minimal schema of table A, so a case can be wrong in the name or the
  // type alone: column("x", "blob") has a good name and an unknown type.
  const auto column = [](const char* name, const char* type) {
    return std::string(R"({"tables": [{"name": "A", "columns": [{"name": ")") + name + R"(", "type": ")" + type +
           R"("}]}]})";
  };
  struct Case {
    std::string text;
    const char* says;
  };
  const Case cases[] = {
      {"{", "parse"},
      {R"({"tables": 1})", ""},
      {R"({"rows": []})", "tables"},
      {R"({"tables": [{"columns": []}]})", "name"},
      {R"({"tables": [{"name": "", "columns": []}]})", "table name"},
      {R"({"tables": [{"name": "A", "columns": []}, {"name": "A", "columns": []}]})", "repeated table"},
      {column("x", "blob"), "unknown column type \"blob\""},
      {column("id", "text"), "bad column \"id\""},
      {column("", "text"), "bad column"},
      {R"({"tables": [{"name": "A", "columns": [{"name": "x", "type": "text"}, {"name": "x", "type": "real"}]}]})",
       "bad column \"x\" in A"},
      {R"({"tables": [{"name": "A", "columns": [], "indexes": [{"name": "i", "columns": "x"}]}]})", ""},
  };
  for (const auto& c : cases) {
    const auto schema = Schema::parse(c.text);
    // ASSERT stops the test before error() is read from a Result that holds a schema.
    ASSERT_FALSE(schema) << c.text;
    EXPECT_EQ(schema.error().code, "server.bad_schema") << c.text;
    // Looks for part of the message, since the JSON library's texts carry more than the telling
    // word.
    EXPECT_NE(schema.error().message.find(c.says), std::string::npos) << schema.error().message;
  }
}

}  // namespace
}  // namespace velmora::server
