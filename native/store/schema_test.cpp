// The schema handed over at open: the real file, and what is refused before it reaches SQL.
#include <gtest/gtest.h>

#include "test_support.h"

namespace velmora::store {
namespace {

// DealItem stands for the whole file: its single index and the exact CREATE TABLE text are pinned.
// The columns come in declared order after the unquoted id, and their names are quoted, which
// "order" needs because it is an SQL keyword.
TEST(Schema, TheSchemaFileDeclaresTheTwentyThreeTables) {
  Schema schema = testing::real_schema();
  EXPECT_EQ(schema.tables.size(), 23u);
  const Table* deal_item = schema.find("DealItem");
  ASSERT_NE(deal_item, nullptr);
  EXPECT_EQ(deal_item->indexes, (std::vector<Index>{{"deal", {"dealId"}}}));
  EXPECT_EQ(create_table_sql(*deal_item),
            R"(CREATE TABLE IF NOT EXISTS main."DealItem" (id TEXT PRIMARY KEY NOT NULL, "name" TEXT, "quantity" INTEGER, )"
            R"("price" REAL, "order" INTEGER, "organizationId" TEXT, "dealId" TEXT, "serviceItemId" TEXT))");
}

// Each case is well-formed JSON, so a refusal comes from parse_schema() and not from the JSON
// parser. Type names match by exact case ("TEXT" is refused), while table and column names clash
// regardless of case: "a" with "A", "T" with "t".
TEST(Schema, RefusesAnythingButPlainNamesAndTheThreeTypes) {
  struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"([])", "schema must be an object"},
      {R"({"tables":[{"name":"A\"; DROP TABLE x; --","columns":[]}]})", "not a plain identifier"},
      {R"({"tables":[{"name":"T","columns":[{"name":"a b","type":"text"}]}]})", "not a plain identifier"},
      {R"({"tables":[{"name":"T","columns":[{"name":"a","type":"blob"}]}]})", "not text, integer or real"},
      {R"({"tables":[{"name":"T","columns":[{"name":"a","type":"TEXT"}]}]})", "not text, integer or real"},
      {R"({"tables":[{"name":"T","columns":[{"name":"id","type":"text"}]}]})", "implicit or appears twice"},
      {R"({"tables":[{"name":"T","columns":[{"name":"a","type":"text"},{"name":"A","type":"text"}]}]})", "appears twice"},
      {R"({"tables":[{"name":"T","columns":[]},{"name":"t","columns":[]}]})", "appears twice"},
      {R"({"tables":[{"name":"velmora_crud","columns":[]}]})", "reserved"},
      {R"({"tables":[{"name":"sqlite_master","columns":[]}]})", "reserved"},
      {R"({"tables":[{"name":"T","columns":[],"indexes":[{"name":"i","columns":["missing"]}]}]})", "no column 'missing'"},
      {R"({"tables":[{"name":"T","columns":[],"indexes":[{"name":"i","columns":[]}]}]})", "needs a name and columns"},
      {R"({"tables":[{"columns":[]}]})", "has no name"},
  };
  for (const auto& c : cases) {
    auto schema = parse_schema(nlohmann::json::parse(c.json));
    // ASSERT ends the test at the first schema wrongly accepted, because error() is read right
    // below.
    ASSERT_FALSE(schema.ok()) << c.json;
    EXPECT_EQ(schema.error().code, "store.bad_schema");
    // The expected message is only a fragment, so wording around it may change freely.
    EXPECT_NE(schema.error().message.find(c.message), std::string::npos) << c.json << ": " << schema.error().message;
  }
}

}  // namespace
}  // namespace velmora::store
