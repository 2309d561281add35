// Values between the page and SQLite: what parameters bind as, and what JSON the page gets back.
#include <gtest/gtest.h>

#include "store/sqlite.h"
#include "store/value.h"

namespace velmora::store {
namespace {

// Variant equality also compares which alternative is held, so an integer 3 would not equal a real
// 3.0. The 3.0 sent here has no fraction and arrives as the integer 3. 18446744073709551615 lies
// beyond ±2^53 and arrives as a real, rounded to 2^64.
TEST(Parameters, BindAsNullIntegerRealOrText) {
  auto params = params_from_json(nlohmann::json::parse(R"([null, 5, -7, 2.5, 3.0, "x", 1e300, 18446744073709551615])"));
  ASSERT_TRUE(params.ok());
  EXPECT_EQ(params.value(), (Params{nullptr, std::int64_t{5}, std::int64_t{-7}, 2.5, std::int64_t{3}, std::string("x"),
                                    1e300, 18446744073709551615.0}));
  // A default-constructed json is null rather than an empty array, and it has to pass as well.
  EXPECT_TRUE(params_from_json(nlohmann::json()).ok()) << "no params at all";
}

TEST(Parameters, RefuseWhatIsNotAValue) {
  // The first three hold an unusable element inside an array; the last two are not arrays at all.
  for (const char* bad : {R"([true])", R"([1, [2]])", R"([{"a":1}])", R"({"a":1})", R"("x")"}) {
    auto params = params_from_json(nlohmann::json::parse(bad));
    EXPECT_FALSE(params.ok()) << bad;
  }
  // Positions count from 1: false sits at index 1 and is reported as parameter 2.
  EXPECT_NE(params_from_json(nlohmann::json::parse("[1, false]")).error().message.find("parameter 2"), std::string::npos);
}

// Evaluates one SQL expression and returns the JSON text the page would receive for it.
std::string json_of(const char* expression) {
  sqlite3* raw = nullptr;
  sqlite3_open(":memory:", &raw);
  // Declared ahead of the statement, so that it is destroyed after it; a connection has to outlive
  // its statements.
  ConnectionHandle db(raw);
  auto statement = prepare(raw, std::string("SELECT ") + expression);
  EXPECT_TRUE(statement.ok()) << expression;
  EXPECT_EQ(sqlite3_step(statement.value().get()), SQLITE_ROW);
  std::string out;
  append_column_json(out, statement.value().get(), 0);
  return out;
}

// Each expression runs through a real SQLite query, so the column types are the ones SQLite itself
// reports. In the UTF-8 case the expected literal is split before "b", because a hex escape would
// otherwise take the b as one more digit.
TEST(PageJson, ValuesAsThePageReadsThem) {
  struct {
    const char* expression;
    const char* json;
    const char* why;
  } cases[] = {
      {"NULL", "null", ""},
      {"42", "42", ""},
      {"9007199254740991", "9007199254740991", "2^53 - 1 is still exact"},
      {"9007199254740992", "\"9007199254740992\"", "beyond 2^53 the digits travel as text"},
      {"-9223372036854775808", "\"-9223372036854775808\"", ""},
      {"0.1", "0.1", "shortest form that reads back the same"},
      {"2.0", "2", "JavaScript has one number type"},
      {"9e999", "1e999", "JSON.parse reads it as Infinity"},
      {"'Привет \"мир\"\\'", "\"Привет \\\"мир\\\"\\\\\"", "escapes"},
      {"char(10, 9, 1)", "\"\\n\\t\\u0001\"", "control characters"},
      {"CAST(x'61ff62' AS TEXT)", "\"a\xEF\xBF\xBD" "b\"", "a byte that is not UTF-8 is replaced"},
      {"CAST(x'f09f9880' AS TEXT)", "\"\xF0\x9F\x98\x80\"", "four-byte UTF-8 passes"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_of(c.expression), c.json) << c.expression << " " << c.why;
}

TEST(PageJson, LargeIntegersInsideObjectsBecomeText) {
  // The conversion has to reach nested arrays too: -9007199254740993 is one past -2^53 and becomes
  // text, while 3 stays a number.
  auto safe = page_safe(nlohmann::json::parse(R"({"a": 9223372036854775807, "b": 3, "c": [-9007199254740993]})"));
  EXPECT_EQ(safe.dump(), R"({"a":"9223372036854775807","b":3,"c":["-9007199254740993"]})");
}

}  // namespace
}  // namespace velmora::store
